// Adds the places of a JSON file (an array of "DediduzUDU" objects) to a Parse Server through
// its REST interface with the master key, a few requests at a time. Prints how many it added.
// (The batch endpoint of this Parse Server version fails on routing, so objects go one by one.)
import { readFileSync } from 'node:fs';

const [server, appId, masterKey, file] = process.argv.slice(2);
if (!file) {
  console.error('usage: seed-places.mjs SERVER APP_ID MASTER_KEY FILE');
  process.exit(2);
}
const places = JSON.parse(readFileSync(file, 'utf8'));
const headers = { 'X-Parse-Application-Id': appId, 'X-Parse-Master-Key': masterKey, 'Content-Type': 'application/json' };

async function add(body) {
  const reply = await fetch(`${server}/classes/DediduzUDU`, { method: 'POST', headers, body: JSON.stringify(body) });
  if (reply.status !== 201) throw new Error(`HTTP ${reply.status} ${await reply.text()}`);
}

try {
  // The first object creates the class and its columns; the rest follow in parallel.
  if (places.length) await add(places[0]);
  let next = 1;
  const worker = async () => {
    while (next < places.length) await add(places[next++]);
  };
  await Promise.all(Array.from({ length: 12 }, worker));
} catch (e) {
  console.error(`seeding failed: ${e.message}`);
  process.exit(1);
}
console.log(`places-server: seeded ${places.length} places`);
