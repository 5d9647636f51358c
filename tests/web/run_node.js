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
  const bytes = [];
  for (const a of ['--headless', ...args]) bytes.push(...Buffer.from(a, 'utf8'), 0);
  const started = performance.now();
  const value = (option) => (args.includes(option) ? args[args.indexOf(option) + 1] : '');
  const code = kOldRun
    ? await module.ccall('pcweb_run', 'number', ['number', 'string', 'string', 'number', 'number'],
                         [0, value('--keys'), value('--until'), hashes ? 1 : 0, samples ? 1 : 0], { async: true })
    : await module.ccall('pcweb_run', 'number', ['array', 'number', 'number', 'number'],
                         [bytes, bytes.length, hashes ? 1 : 0, samples ? 1 : 0], { async: true });
  const result = JSON.parse(module.UTF8ToString(module._pcweb_result()));
  result.code = code;
  result.run_ms = performance.now() - started;
  return result;
}

// Until the page runs behind the one Run: today's 5-argument pcweb_run.
const kOldRun = true;

module.exports = { runInNode };

if (require.main === module) {
  const [webDir, program, ...args] = process.argv.slice(2);
  runInNode(webDir, program, args).then(
    (r) => process.stdout.write(JSON.stringify(r) + '\n'),
    (e) => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1); });
}
