'use strict';
// One converting worker: its own instance of the module, one photograph at
// a time. Started from a Blob (with the module's glue and module.js in
// front of this), which works from file:// as well as from a server.

let kvref = null;

self.onmessage = async (event) => {
  const job = event.data;
  if (job.type === 'init') {
    try {
      kvref = await kvrefInstantiate(job.module);
      self.postMessage({ type: 'ready' });
    } catch (e) {
      self.postMessage({ type: 'failed', error: String(e && e.message || e) });
    }
    return;
  }
  if (job.type !== 'make') return;
  let result;
  try {
    result = kvrefMake(kvref, job.name, new Uint8Array(job.photo), job.words,
                       job.bitmap ? new Uint8Array(job.bitmap) : null);
  } catch (e) {
    // The module aborts when its memory cannot grow any further; it cannot
    // be used again, so this worker ends and the page starts another.
    self.postMessage({ type: 'made', id: job.id, ok: false, dead: true,
                       text: 'the photograph is too large for the memory this page can use' });
    self.close();
    return;
  }
  const transfer = Object.values(result.parts).map((p) => p.buffer);
  self.postMessage({ type: 'made', id: job.id, ok: result.ok, text: result.text, parts: result.parts },
                   transfer);
};
