// SPDX-License-Identifier: MIT
// Validates each CycloneDX document named on the command line against the
// 1.6 JSON schema in strict mode (no member the schema does not define),
// with the validator the CycloneDX project ships. Exits 1 naming each
// document that fails and why.
//   NODE_PATH=…/node_modules node validate-cyclonedx.cjs a.json b.json
'use strict';
const fs = require('fs');
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library');

async function main(files) {
  const validator = new Validation.JsonStrictValidator(Spec.Version.v1dot6);
  let failed = 0;
  for (const file of files) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    if (errors === null) continue;
    failed += 1;
    console.log(`${file}: not a valid CycloneDX 1.6 document:\n${JSON.stringify(errors, null, 2)}`);
  }
  if (files.length === 0) {
    console.log('validate-cyclonedx: no documents given');
    process.exit(1);
  }
  console.log(`validate-cyclonedx: ${files.length - failed} of ${files.length} documents valid`);
  process.exit(failed === 0 ? 0 : 1);
}

main(process.argv.slice(2)).catch((error) => {
  console.log(`validate-cyclonedx: ${error.message}`);
  process.exit(1);
});
