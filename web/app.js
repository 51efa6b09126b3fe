'use strict';
// The page: photographs in, databases out, through the module in workers.
// Every step of the work is the module's; this file only moves bytes and
// draws what the module gives back.

(() => {
  const $ = (id) => document.getElementById(id);
  const photosInput = $('photos');
  const databasesInput = $('databases');
  const rowsList = $('rows');
  const databaseList = $('database-rows');
  const downloadAll = $('download-all');
  const clearButton = $('clear');
  const progress = $('progress');
  const progressText = $('progress-text');
  const template = $('row-template');
  const settings = { fit: $('fit'), dither: $('dither'), upright: $('upright'), maxSize: $('max-size'),
                     quality: $('quality'), charset: $('charset') };
  // The handheld's character set follows the browser's language until chosen.
  const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ''];
  settings.charset.value = /^ja(-|$)/i.test(languages[0] || '') ? 'japanese' : 'western';

  // The largest photograph handed to the module: beyond it the page's
  // memory, not the photograph, would be the limit.
  const kMaxPhotoBytes = 512 * 1024 * 1024;
  // The largest zip Download all saves in one file; a larger batch is saved
  // in parts, each a whole zip. A part is a Blob made of the databases' own
  // Blobs (each stored by the browser once, see storedBlob) and the zip's
  // small records, so it costs the browser no copy of the databases; this
  // size stays far below the 4 GB a zip without its 64-bit extension can
  // address, and a failed part costs little to save again.
  const kZipPartBytes = 256 * 1024 * 1024;
  // How long to wait before making again a database's Blob that the
  // browser refused (ms), one wait for each further try: about a minute and
  // a half in all for one Download all (or one part saved again), so that a
  // browser that keeps refusing does not hold up every part. Right after it
  // starts, Chromium takes only 500 MiB of Blobs, in memory, until it has
  // worked out in the background how much it may keep in memory and on
  // disk (seconds, or half a minute with a busy processor); then it takes
  // what it refused.
  const kStoreWaits = [500, 1000, 2000, 4000, 8000, 15000, 15000, 15000, 15000, 15000];

  // The rules the page shares with the command line, from the module:
  // the thumbnail's size, the caption's limit in bytes.
  let rules = null;

  let inspector = null;     // the page's own instance: counts, show, extract
  let compiled = null;      // the compiled module, shared with every worker
  let workerUrl = null;
  const workers = [];
  const queue = [];
  const rows = new Map();   // id -> row
  let nextId = 1;
  let saving = false;       // Download all is making its zips
  // For the bench: when photographs were chosen and when the last one was
  // finished, and each conversion's steps (ms since the epoch).
  const times = { chosen: 0, finished: 0, jobs: [], parts: [] };
  window.kvrefTimes = times;

  // ---- Start-up: compile once, start the workers ---------------------------

  function base64Bytes(text) {
    const binary = atob(text.replace(/\s+/g, ''));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  async function start() {
    try {
      compiled = await WebAssembly.compile(base64Bytes($('kvref-wasm').textContent));
      // A worker from a Blob: from file:// the page may start no other kind.
      const source = ['kvref-glue', 'kvref-module', 'kvref-worker'].map((id) => $(id).textContent);
      workerUrl = URL.createObjectURL(new Blob([source.join('\n;\n')], { type: 'text/javascript' }));
      // The page's own instance first: the rules it gives are needed as
      // soon as a worker gives back a photograph.
      inspector = await kvrefInstantiate(compiled);
      rules = kvrefRules(inspector);
      showRules();
      const count = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, 8));
      const ready = [];
      for (let i = 0; i < count; i++) ready.push(startWorker());
      await Promise.all(ready);
      document.body.dataset.ready = 'yes';
      updateProgress();
    } catch (e) {
      progressText.textContent = 'This browser cannot run the converter: ' + (e && e.message || e);
      document.body.dataset.ready = 'failed';
    }
  }

  function startWorker() {
    return new Promise((resolve, reject) => {
      const w = { worker: new Worker(workerUrl), job: null, ready: false };
      w.worker.onmessage = (event) => {
        const m = event.data;
        if (m.type === 'ready') {
          w.ready = true;
          workers.push(w);
          resolve();
          pump();
        } else if (m.type === 'failed') {
          reject(new Error(m.error));
        } else if (m.type === 'made') {
          const job = w.job;
          w.job = null;
          if (m.dead) retire(w);
          // The next photograph first: the worker need not wait for this
          // one to be shown.
          pump();
          finish(job, m);
        }
      };
      w.worker.onerror = (event) => {
        event.preventDefault();
        const job = w.job;
        w.job = null;
        retire(w);
        if (!w.ready) reject(new Error(event.message || 'the worker did not start'));
        if (job) finish(job, { ok: false, text: 'the converter stopped: ' + (event.message || 'unknown error') });
        pump();
      };
      w.worker.postMessage({ type: 'init', module: compiled });
    });
  }

  // A worker whose module aborted is replaced by a fresh one.
  function retire(w) {
    const i = workers.indexOf(w);
    if (i >= 0) workers.splice(i, 1);
    w.worker.terminate();
    startWorker().catch(() => {});
  }

  // The thumbnail's size where the page names it.
  function showRules() {
    const size = `${rules.thumbnailWidth} x ${rules.thumbnailHeight}`;
    template.content.querySelector('.letter option[value=bitmap]').textContent = `a ready-made ${size} bitmap…`;
    template.content.querySelector('.bitmap').setAttribute('aria-label', `ready-made ${size} bitmap`);
    for (const canvas of [template.content.querySelector('canvas.thumb'), ...document.querySelectorAll('canvas.thumb')]) {
      canvas.width = rules.thumbnailWidth;
      canvas.height = rules.thumbnailHeight;
    }
  }

  // ---- The queue ------------------------------------------------------------

  // The settings object the module's make takes for `row`.
  function makeSettings(row) {
    const maxSize = settings.maxSize.value.trim();
    const made = { fit: settings.fit.value, charset: settings.charset.value, dither: settings.dither.checked,
                   // A shrunk reference is always upright.
                   upright: settings.upright.checked || maxSize !== '' };
    if (maxSize) {
      made.maxSize = maxSize;
      made.quality = Number(settings.quality.value || 85);
    }
    if (row.letter !== 'bitmap') made.letter = row.letter;
    if (row.caption !== null) made.caption = row.caption;
    return made;
  }

  function enqueue(row) {
    row.version++;
    setState(row, 'working', 'Converting…');
    const stale = queue.findIndex((job) => job.row === row);
    if (stale >= 0) queue.splice(stale, 1);
    queue.push({ row, version: row.version, photo: null, reading: false, readError: null });
    updateProgress();
    pump();
  }

  // The whole of `file` in a new buffer with room to spare: the worker
  // gives the reference database back in it, which is then filled memory
  // rather than memory to be handed out and filled anew.
  async function readPhoto(file) {
    const size = file.size;
    let buffer = new ArrayBuffer(size + Math.ceil(size / 64) + 65536);
    let reader;
    try {
      reader = file.stream().getReader({ mode: 'byob' });
    } catch (e) {
      // A browser whose file streams cannot fill a given buffer.
      const bytes = await file.arrayBuffer();
      if (bytes.byteLength !== size) throw new Error('it changed while being read');
      return { buffer: bytes, size };
    }
    let at = 0;
    try {
      for (;;) {
        // Each read hands the buffer over and gives it back filled.
        const { done, value } = await reader.read(new Uint8Array(buffer, at, buffer.byteLength - at));
        buffer = value.buffer;
        if (done) break;
        at += value.length;
        if (at > size) throw new Error('it grew while being read');
      }
    } catch (e) {
      reader.cancel().catch(() => {});
      throw e;
    }
    if (at !== size) throw new Error('it shrank while being read');
    return { buffer, size };
  }

  // The photographs next in the queue, one for each worker, are read while
  // the workers convert the ones before them.
  function readAhead() {
    const ahead = queue.slice(0, Math.max(1, workers.length));
    for (const job of ahead) {
      if (job.reading) continue;
      job.reading = true;
      readPhoto(job.row.file).then((photo) => { job.photo = photo; job.readAt = epochNow(); },
                                   (e) => { job.readError = e; }).then(pump);
    }
  }

  function pump() {
    for (const w of workers) {
      if (w.job || !w.ready || queue.length === 0) continue;
      const job = queue[0];
      const row = job.row;
      if (row.letter === 'bitmap' && !row.bitmap) {
        queue.shift();
        finish(job, { ok: false, text: `choose the ready-made ${rules.thumbnailWidth} x ${rules.thumbnailHeight} bitmap` });
        continue;
      }
      if (job.readError) {
        queue.shift();
        const e = job.readError;
        finish(job, { ok: false, text: 'cannot read ' + row.name + ': ' + (e && e.message || e) });
        continue;
      }
      if (!job.photo) break;  // still being read
      queue.shift();
      w.job = job;
      job.marks = { worker: workers.indexOf(w), read: job.readAt, picked: epochNow() };
      const { buffer, size } = job.photo;
      job.photo = null;
      w.worker.postMessage({ type: 'make', id: job.version, name: row.name, photo: buffer, size,
                             bitmap: row.letter === 'bitmap' ? row.bitmap : null, settings: makeSettings(row) },
                           [buffer]);
    }
    readAhead();
  }

  function epochNow() {
    return performance.timeOrigin + performance.now();
  }

  function finish(job, m) {
    const row = job.row;
    const marks = Object.assign({ back: epochNow() }, job.marks, m.marks);
    if (!rows.has(row.id) || job.version !== row.version) return;
    clearResult(row);
    if (!m.ok) {
      setState(row, 'error', m.text);
    } else {
      const info = JSON.parse(m.text);
      // The first photograph keeps its names; any later one whose
      // databases would take one of them is refused: the same title, or a
      // reference named as another's thumbnail database (x_TN beside x).
      const crcs = m.crcs || {};
      const result = { title: info.title, files: info.files,
                       reference: madeDatabase(info.files.reference, m.parts.reference, crcs.reference),
                       thumbnail: m.parts.thumbnail &&
                         madeDatabase(info.files.thumbnail, m.parts.thumbnail, crcs.thumbnail) };
      const names = (r) => r.thumbnail ? [r.files.reference, r.files.thumbnail] : [r.files.reference];
      const shared = (a, b) => names(a).find((name) => names(b).includes(name));
      const clash = (name) => 'another photograph of this run gives a database the same name (' +
                              name + ')';
      const earlier = [...rows.values()].find((other) => other.id < row.id &&
        other.result && shared(other.result, result));
      if (earlier) {
        setState(row, 'error', clash(shared(earlier.result, result)));
      } else {
        row.result = result;
        showResult(row, info, m.parts.preview);
        const lines = (info.warnings || []).map((w) => 'warning: ' + w);
        setState(row, 'done', lines.join('\n'));
        for (const later of rows.values()) {
          const name = later.id > row.id && later.result && shared(later.result, result);
          if (name) {
            clearResult(later);
            setState(later, 'error', clash(name));
          }
        }
      }
    }
    marks.shown = epochNow();
    times.jobs.push({ file: row.name, marks });
    updateProgress();
  }

  function updateProgress() {
    const all = [...rows.values()];
    const finished = all.filter((r) => r.state !== 'working').length;
    const made = all.filter((r) => r.state === 'done').length;
    downloadAll.disabled = made === 0 || saving;
    clearButton.disabled = all.length === 0;
    if (document.body.dataset.ready !== 'yes') return;
    if (all.length === 0) {
      progress.hidden = true;
      progressText.textContent = 'Ready: choose photographs.';
      return;
    }
    progress.hidden = finished === all.length;
    progress.max = all.length;
    progress.value = finished;
    const failed = finished - made;
    progressText.textContent = finished < all.length
      ? `Converting: ${finished} of ${all.length} finished`
      : `${made} made` + (failed ? `, ${failed} failed` : '');
    if (finished === all.length && times.chosen && !times.finished) times.finished = performance.now();
  }

  // ---- Rows -------------------------------------------------------------------

  function setState(row, state, message) {
    row.state = state;
    row.el.dataset.state = state;
    row.el.querySelector('.message').textContent = message || '';
  }

  // Download all's list of parts, once a database it holds is made again
  // or removed: a part saved again must not hold databases since replaced.
  function forgetParts() {
    if (saving) return;
    const list = $('zip-parts');
    list.textContent = '';
    delete list.dataset.state;
  }

  function clearResult(row) {
    if (row.result) forgetParts();
    for (const url of row.urls) URL.revokeObjectURL(url);
    row.urls = [];
    row.result = null;
    row.el.querySelector('.downloads').textContent = '';
  }

  function drawPreview(canvas, rgba) {
    const context = canvas.getContext('2d');
    const width = rules.thumbnailWidth, height = rules.thumbnailHeight;
    if (!rgba || rgba.length !== width * height * 4) {
      context.clearRect(0, 0, canvas.width, canvas.height);
      return;
    }
    canvas.width = width;
    canvas.height = height;
    context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length),
                                       width, height), 0, 0);
  }

  // A database made here: its bytes until the browser has stored them as a
  // Blob (Download all does so), then that Blob alone, which its zip parts
  // and its own link share. `crc` is its CRC-32, from the worker.
  function madeDatabase(name, bytes, crc) {
    return { name, size: bytes.length, crc, bytes, blob: null, zipped: null };
  }

  // A link that saves database `db` as `name`. The bytes are handed to the
  // browser only when the link is about to be used: doing so costs as much
  // as converting a photograph, and most links are never used one by one.
  function downloadLink(row, name, db, text) {
    const a = document.createElement('a');
    a.href = '#';
    a.download = name;
    a.textContent = text;
    // A database the browser cannot take is said so on the row, and the
    // link then saves nothing rather than the page itself.
    const ready = (event) => {
      if (a.href.startsWith('blob:')) return;
      try {
        const url = URL.createObjectURL(db.blob || new Blob([db.bytes], { type: 'application/octet-stream' }));
        row.urls.push(url);
        a.href = url;
      } catch (e) {
        if (event.type === 'click') event.preventDefault();
        row.el.querySelector('.message').textContent = `cannot save ${name}: ` + (e && e.message || e);
      }
    };
    // Whichever comes first: pointing (before a click or the context
    // menu), the keyboard's focus, the click itself.
    for (const event of ['pointerdown', 'focus', 'click']) a.addEventListener(event, ready);
    row.el.querySelector('.downloads').append(a);
  }

  function showResult(row, info, preview) {
    row.el.querySelector('.title').textContent = info.title;
    drawPreview(row.el.querySelector('.thumb'), preview);
    const caption = row.el.querySelector('.caption');
    if (row.caption === null && document.activeElement !== caption) caption.value = info.caption;
    showCount(row);
    downloadLink(row, info.files.reference, row.result.reference, info.files.reference);
    if (row.result.thumbnail) downloadLink(row, info.files.thumbnail, row.result.thumbnail, info.files.thumbnail);
  }

  // The caption's count as the handheld stores it; gives the module's
  // answer: { bytes, limit, error when too long }.
  function showCount(row) {
    const caption = row.el.querySelector('.caption');
    const count = row.el.querySelector('.count');
    const counted = kvrefCaption(inspector, caption.value, settings.charset.value);
    count.textContent = `${counted.bytes} of ${counted.limit} bytes`;
    count.classList.toggle('over', Boolean(counted.error));
    caption.setAttribute('aria-invalid', counted.error ? 'true' : 'false');
    return counted;
  }

  function addPhoto(file) {
    const el = template.content.firstElementChild.cloneNode(true);
    const row = { id: nextId++, file, name: file.name, el, state: 'working', version: 0, caption: null,
                  letter: 'c', bitmap: null, result: null, urls: [] };
    el.dataset.file = file.name;
    el.querySelector('.file').textContent = file.name;
    const caption = el.querySelector('.caption');
    const letter = el.querySelector('.letter');
    const bitmapInput = el.querySelector('.bitmap');
    caption.setAttribute('aria-label', 'Caption of ' + file.name);
    letter.setAttribute('aria-label', 'Thumbnail of ' + file.name);
    caption.addEventListener('input', () => showCount(row));
    caption.addEventListener('change', () => {
      const counted = showCount(row);
      if (counted.error) {
        setState(row, 'error', counted.error);
        clearResult(row);
        updateProgress();
        return;
      }
      row.caption = caption.value;
      enqueue(row);
    });
    letter.addEventListener('change', () => {
      row.letter = letter.value;
      bitmapInput.hidden = row.letter !== 'bitmap';
      if (row.letter === 'bitmap' && !row.bitmap) {
        bitmapInput.click();
        return;
      }
      enqueue(row);
    });
    bitmapInput.addEventListener('change', () => {
      if (bitmapInput.files.length) {
        row.bitmap = bitmapInput.files[0];
        enqueue(row);
      }
    });
    el.querySelector('.remove').setAttribute('aria-label', 'Remove ' + file.name);
    el.querySelector('.remove').addEventListener('click', () => {
      clearResult(row);
      rows.delete(row.id);
      el.remove();
      updateProgress();
    });
    rows.set(row.id, row);
    rowsList.append(el);
    if (file.size > kMaxPhotoBytes) {
      row.version++;
      setState(row, 'error', 'the photograph is too large for the memory this page can use');
      return;
    }
    enqueue(row);
  }

  function addPhotos(files) {
    if (!files.length) return;
    times.chosen = performance.now();
    times.chosenAt = epochNow();
    times.finished = 0;
    times.jobs = [];
    for (const file of files) addPhoto(file);
  }

  // ---- Databases ----------------------------------------------------------------

  function describe(info) {
    const items = [['Kind', info.kind === 'reference' ? 'reference database' : 'thumbnail database'],
                   ['Name', info.name], ['Records', String(info.records)]];
    if (info.photograph) {
      const p = info.photograph;
      items.push(['Photograph', p.problem ? p.problem
        : `${p.bytes} bytes, ${p.format}` + (p.width ? `, ${p.width} x ${p.height}` : '') +
          (p.process ? `, ${p.process}` : '')]);
    }
    if (info.caption !== undefined) items.push(['Caption', info.caption], ['Title', info.title]);
    const dl = document.createElement('dl');
    dl.className = 'info';
    for (const [k, v] of items) {
      const dt = document.createElement('dt');
      dt.textContent = k;
      const dd = document.createElement('dd');
      dd.textContent = v;
      dl.append(dt, dd);
    }
    return dl;
  }

  async function addDatabase(file) {
    // A database's row: its file name and the remove button above, then
    // the thumbnail (when it has one) and the details at the list's full
    // width, whichever kind it is.
    const li = document.createElement('li');
    li.className = 'row database';
    li.dataset.file = file.name;
    li.dataset.state = 'working';
    const canvas = document.createElement('canvas');
    canvas.className = 'thumb';
    canvas.width = rules.thumbnailWidth;
    canvas.height = rules.thumbnailHeight;
    const body = document.createElement('div');
    body.className = 'body';
    const name = document.createElement('div');
    name.className = 'name';
    name.innerHTML = '<strong></strong>';
    name.firstChild.textContent = file.name;
    const downloads = document.createElement('div');
    downloads.className = 'downloads';
    const message = document.createElement('p');
    message.className = 'message';
    body.append(downloads, message);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.textContent = '×';
    remove.setAttribute('aria-label', 'Remove ' + file.name);
    const urls = [];
    remove.addEventListener('click', () => { urls.forEach((u) => URL.revokeObjectURL(u)); li.remove(); });
    li.append(name, remove, canvas, body);
    databaseList.append(li);
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const shown = kvrefDatabase(inspector, 'show', file.name, bytes, settings.charset.value);
      if (!shown.ok) throw new Error(shown.text);
      const info = JSON.parse(shown.text);
      if (info.error) throw new Error(info.error);
      if (shown.parts.preview) drawPreview(canvas, shown.parts.preview);
      else canvas.hidden = true;
      body.prepend(describe(info));
      const extracted = kvrefDatabase(inspector, 'extract', file.name, bytes);
      if (!extracted.ok) throw new Error(extracted.text);
      for (const [partName, data] of Object.entries(extracted.parts)) {
        const url = URL.createObjectURL(new Blob([data]));
        urls.push(url);
        const a = document.createElement('a');
        a.href = url;
        a.download = partName;
        a.textContent = (info.kind === 'reference' ? 'Save the photograph as ' : 'Save the thumbnail as ') + partName;
        downloads.append(a);
      }
      li.dataset.state = 'done';
    } catch (e) {
      canvas.hidden = true;
      message.textContent = String(e && e.message || e);
      li.dataset.state = 'error';
    }
  }

  // ---- Zip of everything made ------------------------------------------------

  // Every database made, in the list's order, grouped in parts of at most
  // kZipPartBytes (a photograph's two databases always in one part).
  function zipParts() {
    const parts = [];
    let part = null;
    // A zip's own bytes for an entry: its local header and central
    // directory record, each with the name.
    const overhead = (name) => 30 + 46 + 2 * new TextEncoder().encode(name).length;
    for (const row of rows.values()) {
      if (row.state !== 'done' || !row.result) continue;
      const r = row.result;
      // JPEGs do not shrink; the thumbnails do, and are small: each is
      // compressed once, the first time a zip holds it.
      const entries = [{ name: r.files.reference, db: r.reference, deflate: false }];
      if (r.thumbnail) {
        const db = r.thumbnail;
        if (!db.zipped) db.zipped = fflate.deflateSync(db.bytes, { level: 6 });
        entries.push({ name: r.files.thumbnail, db, deflate: true });
      }
      const stored = (e) => e.deflate ? e.db.zipped.length : e.db.size;
      const size = entries.reduce((sum, e) => sum + stored(e) + overhead(e.name), 0);
      if (!part || (part.entries.length && part.size + size + 22 > kZipPartBytes)) {
        part = { entries: [], size: 0 };
        parts.push(part);
      }
      part.entries.push(...entries);
      part.size += size;
    }
    return parts;
  }

  // The browser's own copy of database `db`, made once: a Blob that every
  // zip part holding it and its own link share, so that the browser keeps
  // the databases once however often they are saved; the page lets go of
  // the bytes once the browser has them. A Blob the browser refused fails
  // when read, so its last byte is read back; a refused one is made again
  // after the next wait of `patience` (which counts them in kStoreWaits),
  // `waiting` saying so meanwhile.
  async function storedBlob(db, patience, waiting) {
    if (db.blob) return db.blob;
    for (;;) {
      const blob = new Blob([db.bytes], { type: 'application/octet-stream' });
      let refused;
      try {
        const last = new Uint8Array(await blob.slice(Math.max(0, db.size - 1)).arrayBuffer());
        if (last.length !== Math.min(1, db.size) || (db.size && last[0] !== db.bytes[db.size - 1])) {
          throw new Error('the browser could not store ' + db.name);
        }
      } catch (e) {
        refused = e;
      }
      if (db.blob) return db.blob;  // stored meanwhile, for another part
      if (!refused) {
        db.blob = blob;
        db.bytes = null;
        return blob;
      }
      if (refused.name !== 'NotReadableError' || patience.waits >= kStoreWaits.length) throw refused;
      waiting(db);
      await new Promise((resolve) => setTimeout(resolve, kStoreWaits[patience.waits++]));
    }
  }

  // The date and time a zip entry carries, as MS-DOS writes them: now, or
  // 1980's first day for a clock set before what they can say.
  function dosTime() {
    const now = new Date();
    const d = now.getFullYear() < 1980 || now.getFullYear() > 2107 ? new Date(1980, 0, 1) : now;
    return ((d.getFullYear() - 1980) << 25 | (d.getMonth() + 1) << 21 | d.getDate() << 16 |
            d.getHours() << 11 | d.getMinutes() << 5 | d.getSeconds() >> 1) >>> 0;
  }

  // One part as a zip in a Blob: the zip's small records around the
  // databases' own Blobs (or, for thumbnails, their compressed bytes), each
  // entry's CRC-32 and sizes in its local header. Throws when the zip
  // cannot be made.
  async function zipBlob(entries, patience, waiting) {
    const chunks = [];
    const central = [];
    const time = dosTime();
    let offset = 0;
    const record = (signature, bytes) => {
      const view = new DataView(bytes.buffer);
      view.setUint32(0, signature, true);
      return view;
    };
    for (const entry of entries) {
      const db = entry.db;
      const name = new TextEncoder().encode(entry.name);
      const data = entry.deflate ? db.zipped : await storedBlob(db, patience, waiting);
      const size = entry.deflate ? db.zipped.length : db.size;
      if (!(db.crc >= 0)) throw new Error('no CRC-32 for ' + entry.name);
      if (offset + size + 30 + name.length > 0xffffffff) throw new Error('the zip would be too large');
      // Bit 11: the name is UTF-8, for names beyond ASCII.
      const flags = name.length !== entry.name.length ? 0x800 : 0;
      const method = entry.deflate ? 8 : 0;
      // The fields the local header and the central directory record
      // share, in the same order, from `at` on.
      const entryFields = (view, at) => {
        view.setUint16(at, flags, true);
        view.setUint16(at + 2, method, true);
        view.setUint32(at + 4, time, true);
        view.setUint32(at + 8, db.crc, true);
        view.setUint32(at + 12, size, true);
        view.setUint32(at + 16, db.size, true);
        view.setUint16(at + 20, name.length, true);
      };
      const local = new Uint8Array(30 + name.length);
      const l = record(0x04034b50, local);
      l.setUint16(4, 20, true);  // version needed to extract
      entryFields(l, 6);
      local.set(name, 30);
      const head = new Uint8Array(46 + name.length);
      const h = record(0x02014b50, head);
      h.setUint16(4, 20, true);  // version made by
      h.setUint16(6, 20, true);  // version needed to extract
      entryFields(h, 8);
      h.setUint32(42, offset, true);
      head.set(name, 46);
      chunks.push(local, data);
      central.push(head);
      offset += local.length + size;
    }
    const centralSize = central.reduce((sum, head) => sum + head.length, 0);
    if (entries.length > 0xffff || offset + centralSize > 0xffffffff) throw new Error('the zip would be too large');
    const end = new Uint8Array(22);
    const e = record(0x06054b50, end);
    e.setUint16(8, entries.length, true);
    e.setUint16(10, entries.length, true);
    e.setUint32(12, centralSize, true);
    e.setUint32(16, offset, true);
    return new Blob([...chunks, ...central, end], { type: 'application/zip' });
  }

  // Saves `blob` as `name`, without asking where: the browser's downloads.
  // The address stays until the next part is made (or a minute passes), so
  // that the browser holds at most one earlier part besides the one being
  // made: a download already started keeps what it reads.
  let savedPartUrl = null;
  function forgetSavedPart() {
    if (savedPartUrl) URL.revokeObjectURL(savedPartUrl);
    savedPartUrl = null;
  }
  function saveBlob(blob, name) {
    forgetSavedPart();
    const url = URL.createObjectURL(blob);
    savedPartUrl = url;
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => {
      if (savedPartUrl === url) forgetSavedPart();
    }, 60000);
  }

  // Makes and saves one part, then says on its line how that went. The
  // zip's last record is read back from the Blob: a browser that could not
  // store the part fails there, before anything is saved. `patience`: the
  // waits for a refusing browser used so far (see storedBlob).
  async function savePart(part, patience) {
    part.item.dataset.state = 'working';
    part.status.textContent = 'making…';
    forgetSavedPart();
    try {
      const began = epochNow();
      let refusals = 0;
      const blob = await zipBlob(part.entries, patience, (db) => {
        refusals++;
        part.status.textContent = `making… (the browser is not yet taking ${db.name}: trying again)`;
      });
      const zipped = epochNow();
      const end = new DataView(await blob.slice(blob.size - 22).arrayBuffer());
      if (end.byteLength !== 22 || end.getUint32(0, true) !== 0x06054b50) {
        throw new Error('the browser could not store the zip');
      }
      times.parts.push({ name: part.name, bytes: blob.size, zipped: zipped - began, stored: epochNow() - zipped,
                         refusals });
      saveBlob(blob, part.name);
      part.item.dataset.state = 'done';
      part.status.textContent = `saved (${part.entries.length} databases, ${megabytes(blob.size)})`;
    } catch (e) {
      part.item.dataset.state = 'error';
      part.status.textContent = 'could not be saved: ' + (e && e.message || e);
    }
  }

  function megabytes(bytes) {
    return `${(bytes / 1048576).toFixed(1)} MB`;
  }

  // Download all: one zip, or past kZipPartBytes several, each a whole zip
  // named kvref-N-of-M.zip, saved one after another. Each part has its line
  // with how it went and a link that makes and saves it again.
  async function saveAll() {
    if (saving) return;
    saving = true;
    downloadAll.disabled = true;
    const list = $('zip-parts');
    list.textContent = '';
    delete list.dataset.state;
    times.parts = [];
    try {
      const parts = zipParts();
      const patience = { waits: 0 };
      const total = parts.reduce((sum, p) => sum + p.entries.length, 0);
      const intro = document.createElement('p');
      intro.textContent = parts.length === 1
        ? `Download all: ${total} databases in one zip.`
        : `Download all: ${total} databases in ${parts.length} parts, each a whole zip of at most ` +
          `${kZipPartBytes / 1048576} MB; unpack every part into one folder.`;
      const items = document.createElement('ol');
      list.append(intro, items);
      parts.forEach((part, i) => {
        part.name = parts.length === 1 ? 'kvref-databases.zip' : `kvref-${i + 1}-of-${parts.length}.zip`;
        part.item = document.createElement('li');
        const a = document.createElement('a');
        a.href = '#';
        a.textContent = part.name;
        a.addEventListener('click', (e) => {
          e.preventDefault();
          if (part.item.dataset.state !== 'working') savePart(part, { waits: 0 });
        });
        part.status = document.createElement('span');
        part.status.className = 'part-status';
        part.item.append(a, ' ', part.status);
        items.append(part.item);
      });
      for (const part of parts) {
        await savePart(part, patience);
        // The browser starts each download before the next part is made.
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const failed = parts.filter((p) => p.item.dataset.state === 'error').length;
      list.dataset.state = failed ? 'error' : 'done';
      if (failed) {
        const note = document.createElement('p');
        note.className = 'message';
        note.textContent = `${failed} of ${parts.length} ${parts.length === 1 ? 'zip' : 'parts'} could not be saved: ` +
                           'click a part to try it again.';
        list.append(note);
      }
    } catch (e) {
      list.dataset.state = 'error';
      const note = document.createElement('p');
      note.className = 'message';
      note.textContent = 'Download all failed: ' + (e && e.message || e);
      list.append(note);
    } finally {
      saving = false;
      updateProgress();
    }
  }

  // ---- Wiring -----------------------------------------------------------------

  photosInput.addEventListener('change', () => {
    addPhotos([...photosInput.files]);
    photosInput.value = '';  // the same file chosen again fires change again
  });
  databasesInput.addEventListener('change', () => {
    for (const f of [...databasesInput.files]) addDatabase(f);
    databasesInput.value = '';
  });
  for (const [zone, take] of [[$('drop'), addPhotos],
                              [$('drop-databases'), (files) => files.forEach(addDatabase)]]) {
    zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (e) => {
      e.preventDefault();
      zone.classList.remove('over');
      take([...e.dataTransfer.files]);
    });
  }
  // A file dropped anywhere else would make the browser leave the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());

  const uprightFollowsSize = () => {
    const shrinking = settings.maxSize.value.trim() !== '';
    settings.upright.disabled = shrinking;
    if (shrinking) settings.upright.checked = true;
  };
  settings.maxSize.addEventListener('input', uprightFollowsSize);
  for (const input of Object.values(settings)) {
    input.addEventListener('change', () => {
      for (const row of rows.values()) if (row.file.size <= kMaxPhotoBytes) enqueue(row);
    });
  }
  downloadAll.addEventListener('click', saveAll);
  clearButton.addEventListener('click', () => {
    for (const row of rows.values()) clearResult(row);
    rows.clear();
    queue.length = 0;
    rowsList.textContent = '';
    forgetParts();
    updateProgress();
  });

  start();
})();
