// Runs a program's web module in node, unpaced, as the page's test mode
// does: node run_node.js WEB_DIR PROGRAM [HOST OPTIONS...]
// prints the run's result (JSON) on standard output. runInNode() takes
// paced_module: true to run the page's own module (the one built to sleep)
// in place of test/NAME-unpaced.
'use strict';
const fs = require('fs');
const path = require('path');

// args: host options, e.g. ['--keys', '0.5:enter']; --headless is added.
async function runInNode(webDir, program, args = [], { hashes = true, samples = true, paced_module = false } = {}) {
  const name = paced_module ? path.resolve(webDir, program) : path.resolve(webDir, 'test', program + '-unpaced');
  const factory = require(name + '.js');
  // The module's own loader would fetch() a file path in a node that has
  // fetch: it is handed the binary instead.
  const module = await factory({ wasmBinary: fs.readFileSync(name + '.wasm'), locateFile: (f) => path.resolve(path.dirname(name), f), print: () => {}, printErr: (s) => process.stderr.write(s + '\n') });
  module.pcweb = {};
  // The host's options, each followed by a NUL byte.
  const bytes = new TextEncoder().encode(['--headless', ...args].map((a) => a + '\0').join(''));
  const started = performance.now();
  const code = await module.ccall('pcweb_run', 'number', ['array', 'number', 'number', 'number'],
                                  [bytes, bytes.length, hashes ? 1 : 0, samples ? 1 : 0], { async: true });
  const result = JSON.parse(module.UTF8ToString(module._pcweb_result()));
  result.code = code;
  result.run_ms = performance.now() - started;
  return result;
}

module.exports = { runInNode };

if (require.main === module) {
  const [webDir, program, ...args] = process.argv.slice(2);
  runInNode(webDir, program, args).then(
    (r) => process.stdout.write(JSON.stringify(r) + '\n'),
    (e) => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1); });
}
