'use strict';
// Puts the page together as one file: web/index.html with its style sheet
// and scripts inlined (the module's glue among them), the worker's script as
// text (the page starts workers from the glue, module.js and it), and the
// WebAssembly in base64.
//   node assemble.js MODULE.js MODULE.wasm OUT.html
const fs = require('fs');
const path = require('path');

const [glueFile, wasmFile, outFile] = process.argv.slice(2);
if (!outFile) {
  console.error('usage: node assemble.js MODULE.js MODULE.wasm OUT.html');
  process.exit(2);
}
const here = __dirname;
const read = (name) => fs.readFileSync(path.join(here, name), 'utf8');
const fflate = fs.readFileSync(path.join(here, 'node_modules', 'fflate', 'umd', 'index.js'), 'utf8');
const glue = fs.readFileSync(glueFile, 'utf8');
const wasm = fs.readFileSync(wasmFile).toString('base64');

// Text inside <script> must not close it early.
const scriptText = (text) => text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
const script = (text, attributes = '') => `<script${attributes}>\n${scriptText(text)}\n</script>`;

let html = read('index.html');
const replaceOnce = (from, to) => {
  if (!html.includes(from)) throw new Error(`index.html has no ${from}`);
  html = html.replace(from, () => to);
};
replaceOnce('<link rel="stylesheet" href="style.css">', `<style>\n${read('style.css')}</style>`);
replaceOnce('</body>', [
  `<script type="application/octet-stream" id="kvref-wasm">${wasm}</script>`,
  // The worker is started from the glue, module.js and worker.js together.
  script(read('worker.js'), ' type="text/plain" id="kvref-worker"'),
  script(fflate),
  script(glue, ' id="kvref-glue"'),
  script(read('module.js'), ' id="kvref-module"'),
  script(read('app.js')),
  '</body>',
].join('\n'));
fs.writeFileSync(outFile + '.tmp', html);
fs.renameSync(outFile + '.tmp', outFile);
