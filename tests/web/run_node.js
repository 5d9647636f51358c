// Runs a program's web module in node, unpaced, as the page's test mode
// does: node run_node.js WEB_DIR PROGRAM [KEYS] [UNTIL_SECONDS]
// prints the run's result (JSON) on standard output.
'use strict';
const path = require('path');

async function runInNode(webDir, program, keys = '', until = -1, { hashes = true, samples = true } = {}) {
  const factory = require(path.resolve(webDir, program + '.js'));
  const module = await factory({ locateFile: (f) => path.resolve(webDir, f), print: () => {}, printErr: (s) => process.stderr.write(s + '\n') });
  module.pcweb = {};
  const started = performance.now();
  const code = await module.ccall('pcweb_run', 'number', ['number', 'string', 'number', 'number', 'number'],
                                  [0, keys, until, hashes ? 1 : 0, samples ? 1 : 0], { async: true });
  const result = JSON.parse(module.UTF8ToString(module._pcweb_result()));
  result.code = code;
  result.run_ms = performance.now() - started;
  return result;
}

module.exports = { runInNode };

if (require.main === module) {
  const [webDir, program, keys = '', until = '-1'] = process.argv.slice(2);
  runInNode(webDir, program, keys, Number(until)).then(
    (r) => process.stdout.write(JSON.stringify(r) + '\n'),
    (e) => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1); });
}
