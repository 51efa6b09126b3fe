'use strict';
// One converting worker: its own instance of the module, one photograph at
// a time. Started from a Blob (with the module's glue and module.js in
// front of this), which works from file:// as well as from a server.

let kvref = null;

// The photograph's bytes are read into this one buffer, kept from one
// photograph to the next: memory the system has not handed out before
// costs far more to fill than memory filled once already.
let input = new ArrayBuffer(0);
// Beyond this the buffer is let go after use, not kept for the next.
const kKeepInputBytes = 64 * 1024 * 1024;

function now() {
  return performance.timeOrigin + performance.now();
}

// The whole of `file`, read straight into `input` where the browser can;
// the bytes stay valid until the next call.
async function readPhoto(file) {
  const size = file.size;
  let reader;
  try {
    reader = file.stream().getReader({ mode: 'byob' });
  } catch (e) {
    // A browser whose file streams cannot fill a given buffer.
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length !== size) throw new Error('it changed while being read');
    return bytes;
  }
  // One byte more than the file holds: room to see that it has ended.
  if (input.byteLength < size + 1) {
    input = new ArrayBuffer(0);
    input = new ArrayBuffer(size + 1);
  }
  let at = 0;
  try {
    for (;;) {
      // Each read hands the buffer over and gives it back filled.
      const { done, value } = await reader.read(new Uint8Array(input, at, input.byteLength - at));
      input = value.buffer;
      if (done) break;
      at += value.length;
      if (at > size) throw new Error('it grew while being read');
    }
  } catch (e) {
    reader.cancel().catch(() => {});
    if (input.byteLength === 0) input = new ArrayBuffer(0);
    throw e;
  }
  if (at !== size) throw new Error('it shrank while being read');
  return new Uint8Array(input, 0, size);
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
  for (let i = 0; i < 2; i++) kvrefMake(kvref, 'warm-up.jpg', jpeg, ['--thumbnail', 'c'], null);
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
  let photo, bitmap = null;
  try {
    photo = await readPhoto(job.photo);
    if (job.bitmap) bitmap = new Uint8Array(await job.bitmap.arrayBuffer());
  } catch (e) {
    self.postMessage({ type: 'made', id: job.id, ok: false, marks,
                       text: 'cannot read ' + job.name + ': ' + (e && e.message || e) });
    return;
  }
  marks.read = now();
  let result;
  try {
    result = kvrefMake(kvref, job.name, photo, job.words, bitmap, marks);
  } catch (e) {
    // The module aborts when its memory cannot grow any further; it cannot
    // be used again, so this worker ends and the page starts another.
    self.postMessage({ type: 'made', id: job.id, ok: false, dead: true,
                       text: 'the photograph is too large for the memory this page can use' });
    self.close();
    return;
  } finally {
    if (input.byteLength > kKeepInputBytes) input = new ArrayBuffer(0);
  }
  const transfer = Object.values(result.parts).map((p) => p.buffer);
  marks.sent = now();
  self.postMessage({ type: 'made', id: job.id, ok: result.ok, text: result.text, parts: result.parts, marks },
                   transfer);
};
