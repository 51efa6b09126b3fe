'use strict';
// One converting worker: its own instance of the module, one photograph at
// a time. Started from a Blob (with the module's glue and module.js in
// front of this), which works from file:// as well as from a server.

let kvref = null;

function now() {
  return performance.timeOrigin + performance.now();
}

// Converts a photograph made here, before the user's first: the browser
// makes its fastest code for a function only once the function has run
// for a while, and uses it from the next call on, so without this the
// first photograph of all would take several times as long as the others.
async function warmUp() {
  if (typeof OffscreenCanvas === 'undefined') return;
  const width = 1024, height = 768;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d');
  const picture = context.createImageData(width, height);
  // Noise: every block of the JPEG has all its coefficients to decode.
  let seed = 1;
  for (let i = 0; i < picture.data.length; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    picture.data[i] = (i & 3) === 3 ? 255 : seed >>> 24;
  }
  context.putImageData(picture, 0, 0);
  const jpeg = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());
  for (let i = 0; i < 2; i++) kvrefMake(kvref, 'warm-up.jpg', jpeg, { letter: 'c' }, null);
}

self.onmessage = async (event) => {
  const job = event.data;
  if (job.type === 'init') {
    try {
      kvref = await kvrefInstantiate(job.module);
      // Only a speed-up: the page works without it.
      await warmUp().catch(() => {});
      self.postMessage({ type: 'ready' });
    } catch (e) {
      self.postMessage({ type: 'failed', error: String(e && e.message || e) });
    }
    return;
  }
  if (job.type !== 'make') return;
  // When each step happened (ms since the epoch), for the page's timings.
  const marks = { received: now() };
  // The page has read the photograph into a buffer with room to spare,
  // which comes back holding the reference database.
  const photo = new Uint8Array(job.photo, 0, job.size);
  let bitmap = null;
  try {
    if (job.bitmap) bitmap = new Uint8Array(await job.bitmap.arrayBuffer());
  } catch (e) {
    self.postMessage({ type: 'made', id: job.id, ok: false, marks,
                       text: 'cannot read the ready-made bitmap: ' + (e && e.message || e) });
    return;
  }
  let result;
  try {
    result = kvrefMake(kvref, job.name, photo, job.settings, bitmap, marks);
  } catch (e) {
    // The module aborts when its memory cannot grow any further; it cannot
    // be used again, so this worker ends and the page starts another.
    self.postMessage({ type: 'made', id: job.id, ok: false, dead: true,
                       text: 'the photograph is too large for the memory this page can use' });
    self.close();
    return;
  }
  // Each database's CRC-32, which its zip entry needs, comes with it: worked
  // out once, in the module, rather than on the page each time a zip
  // holding it is made.
  const transfer = Object.values(result.parts).map((p) => p.buffer);
  marks.sent = now();
  self.postMessage({ type: 'made', id: job.id, ok: result.ok, text: result.text, parts: result.parts,
                     crcs: result.crcs, marks },
                   transfer);
};
