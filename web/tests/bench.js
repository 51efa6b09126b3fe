'use strict';
// Times the page in headless Chromium on a batch of photographs: from the
// file input to every database made, and, over the same files, the
// browser's own decode and resize to 80 x 60 (createImageBitmap).
//   node bench.js PAGE.html RUNS PHOTO...
// Prints one JSON line: {"page": [seconds...], "createImageBitmap": [...]}.
const { openPage, settledRows } = require('./browser');

// Where one run's time went: for each photograph, the milliseconds from
// the choice to each step, and the steps' own lengths.
function printSteps(run, seconds, times) {
  const steps = [['read', 'read file'], ['picked', 'wait'], ['received', 'to worker'],
                 ['copiedIn', 'into module'], ['made', 'core'], ['copiedOut', 'out of module'],
                 ['sent', 'post'], ['back', 'to page'], ['shown', 'show']];
  console.error(`run ${run}: ${(seconds * 1000).toFixed(0)} ms`);
  console.error('  photograph         worker  ' + steps.map(([, name]) => name.padStart(13)).join(''));
  for (const job of times.jobs.sort((a, b) => a.marks.picked - b.marks.picked)) {
    let last = times.chosenAt;
    const cells = steps.map(([key]) => {
      const at = job.marks[key];
      if (at === undefined) return '-'.padStart(13);
      const cell = `${(at - last).toFixed(0)}@${(at - times.chosenAt).toFixed(0)}`;
      last = at;
      return cell.padStart(13);
    });
    console.error('  ' + job.file.padEnd(18) + String(job.marks.worker).padStart(7) + '  ' + cells.join(''));
  }
}

async function main() {
  const [html, runsText, ...photos] = process.argv.slice(2);
  const runs = Number(runsText) || 5;
  const { browser, page } = await openPage(html);
  const result = { page: [], createImageBitmap: [] };

  for (let i = 0; i <= runs; i++) {
    await page.click('#clear').catch(() => {});
    await page.setInputFiles('#photos', photos);
    const rows = await settledRows(page);
    const bad = rows.filter((r) => r.state !== 'done');
    if (bad.length) throw new Error('not made: ' + JSON.stringify(bad));
    const times = await page.evaluate(() => window.kvrefTimes);
    const t = (times.finished - times.chosen) / 1000;
    if (i > 0) result.page.push(t);  // the first run warms up
    if (process.env.KVREF_BENCH_STEPS) printSteps(i, t, times);
  }

  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'bench-files';
    input.hidden = true;
    document.body.append(input);
  });
  await page.setInputFiles('#bench-files', photos);
  for (let i = 0; i <= runs; i++) {
    const t = await page.evaluate(async () => {
      const files = [...document.getElementById('bench-files').files];
      const start = performance.now();
      const bitmaps = await Promise.all(files.map((f) =>
        createImageBitmap(f, { resizeWidth: 80, resizeHeight: 60, resizeQuality: 'high' })));
      const end = performance.now();
      bitmaps.forEach((b) => b.close());
      return (end - start) / 1000;
    });
    if (i > 0) result.createImageBitmap.push(t);
  }
  await browser.close();
  console.log(JSON.stringify(result));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
