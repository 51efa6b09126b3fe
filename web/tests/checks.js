'use strict';
// The page tests' checks: each prints "ok   name" or "FAIL name" with why,
// and finish() ends the run with status 1 when any failed.
let failures = 0;

function check(name, fn) {
  return Promise.resolve().then(fn).then(
    () => console.log('ok   ' + name),
    (e) => { failures++; console.log('FAIL ' + name + '\n     ' + String(e.stack || e).split('\n').join('\n     ')); });
}

function finish() {
  if (failures) {
    console.log(`${failures} failed`);
    process.exit(1);
  }
}

module.exports = { check, finish };
