// Reads the page's Vitest report (JSON) and tells whether every page test ran. A test that the
// running Node cannot run skips itself; this makes it visible: each is written, with the reason, to
// the file `make test` lists at its end, and the exit code 77 marks this ctest test as skipped.
//   node skipped.mjs REPORT SKIPPED_LIST
import { readFileSync, writeFileSync } from 'node:fs';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

const [report, list] = process.argv.slice(2);
let results;
try {
  results = JSON.parse(readFileSync(report, 'utf8'));
} catch (error) {
  console.error(`no page test report at ${report}: ${error.message}`);
  process.exit(1);
}

const skipped = results.testResults.flatMap((file) =>
  file.assertionResults
    .filter((test) => test.status === 'skipped' || test.status === 'pending')
    .map((test) => test.fullName));
if (skipped.length === 0) {
  console.log(`all ${results.numTotalTests} page tests ran`);
  process.exit(0);
}

// The one reason the page's tests skip themselves today: the engine's raw-JSON values, which the
// window has and Node has from 20 on behind a flag.
function hasRawJson() {
  if (typeof JSON.rawJSON === 'function') return true;
  if (Number(process.versions.node.split('.')[0]) < 20) return false;
  setFlagsFromString('--harmony-json-parse-with-source');
  return typeof runInNewContext('JSON').rawJSON === 'function';
}
const reason = hasRawJson()
  ? 'skipped by the tests themselves'
  : `Node ${process.versions.node} has no JSON.rawJSON, even behind its flag`;
const lines = [`${skipped.length} page tests (${reason}):`, ...skipped.map((name) => `  ${name}`)];
console.log(lines.join('\n'));
if (list) writeFileSync(list, lines.join('\n') + '\n');
process.exit(77);
