// SPDX-License-Identifier: MIT
// Checks SARIF logs against the SARIF 2.1.0 JSON schema, and what the schema
// cannot say: each result's ruleIndex leads to the rule of its ruleId.
//   node validate.js SCHEMA LOG...
// Prints each problem as LOG: PATH: MESSAGE; exits 1 when there was one.
'use strict';
const fs = require('fs');
const Ajv2020 = require('ajv/dist/2020');
const addFormats = require('ajv-formats');

const [schemaPath, ...logs] = process.argv.slice(2);
const schema = JSON.parse(fs.readFileSync(schemaPath, 'utf8'));
// Not strict: the schema is written for draft 4 tools too and carries
// keywords (such as "id" beside "$id") that strict mode refuses.
const ajv = new Ajv2020({allErrors: true, strict: false});
addFormats(ajv);
const validate = ajv.compile(schema);

let problems = 0;
const problem = (log, path, message) => {
  console.error(`${log}: ${path}: ${message}`);
  ++problems;
};
for (const log of logs) {
  let sarif;
  try {
    sarif = JSON.parse(fs.readFileSync(log, 'utf8'));
  } catch (e) {
    problem(log, '', `not JSON: ${e.message}`);
    continue;
  }
  if (!validate(sarif)) {
    for (const e of validate.errors) problem(log, e.instancePath || '/', e.message);
    continue;
  }
  sarif.runs.forEach((run, r) => {
    const rules = (run.tool.driver.rules || []).map((rule) => rule.id);
    (run.results || []).forEach((result, i) => {
      const where = `/runs/${r}/results/${i}`;
      if (result.ruleIndex !== undefined && rules[result.ruleIndex] !== result.ruleId) {
        problem(log, where, `ruleIndex ${result.ruleIndex} is rule '${rules[result.ruleIndex]}', ` +
                                `not its ruleId '${result.ruleId}'`);
      }
    });
  });
}
console.log(`sarif: ${logs.length} log(s) checked against ${schema.title}`);
process.exit(problems > 0 ? 1 : 0);
