'use strict';
// Puts the page together as one file: web/index.html with its style sheet
// and scripts inlined (the module's glue among them), the worker's script as
// text (the page starts workers from the glue, module.js and it), and the
// WebAssembly in base64. The page's Content-Security-Policy allows exactly
// the scripts and the style sheet put in here, by their SHA-256 hashes:
// no other inline script or style runs, whatever finds its way into the
// page.
//   node assemble.js MODULE.js MODULE.wasm OUT.html
const crypto = require('crypto');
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

// The browser hashes an element's text after reading line ends as "\n".
const lines = (text) => text.replace(/\r\n?/g, '\n');
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const scriptHashes = [], styleHashes = [];
// Text inside <script> must not close it early. A script of a type the
// browser does not run (data, the worker's source) needs no hash.
const scriptText = (text) => lines(text).replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
const script = (text, attributes = '') => {
  const inner = `\n${scriptText(text)}\n`;
  if (!/\btype="/.test(attributes)) scriptHashes.push(hash(inner));
  return `<script${attributes}>${inner}</script>`;
};
const style = (text) => {
  if (/<\/style/i.test(text)) throw new Error('the style sheet must not close its element');
  const inner = `\n${lines(text)}`;
  styleHashes.push(hash(inner));
  return `<style>${inner}</style>`;
};

let html = read('index.html');
const replaceOnce = (from, to) => {
  if (!html.includes(from)) throw new Error(`index.html has no ${from}`);
  html = html.replace(from, () => to);
};
replaceOnce('<link rel="stylesheet" href="style.css">', style(read('style.css')));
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
// The hashes join the policy's script-src and style-src.
const policy = /(<meta http-equiv="Content-Security-Policy" content=")([^"]*)(">)/;
const found = html.match(policy);
if (!found) throw new Error('index.html has no Content-Security-Policy');
const directives = found[2].split(';').map((d) => d.trim());
const extend = (name, hashes) => {
  const at = directives.findIndex((d) => d === name || d.startsWith(name + ' '));
  if (at < 0) throw new Error(`the Content-Security-Policy has no ${name}`);
  if (/'unsafe-inline'/.test(directives[at])) throw new Error(`${name} must not allow every inline text`);
  directives[at] = [directives[at], ...hashes].join(' ');
};
extend('script-src', scriptHashes);
extend('style-src', styleHashes);
html = html.replace(policy, (_, open, __, close) => open + directives.join('; ') + close);
fs.writeFileSync(outFile + '.tmp', html);
fs.renameSync(outFile + '.tmp', outFile);
