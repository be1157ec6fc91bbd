// The clustering reference for bench/places_bench: loads the points of a JSON file ([[lng, lat],
// ...]) into supercluster (radius 50 at 256-point tiles, zoom levels 0 to 20), times the load and
// a viewport query after warming up (at least two loads, and more for up to a second, so that the
// JIT has compiled the hot code as a running map's would be), and prints the times and, unless
// the sixth argument is "times", the clusters (for the equality check) as JSON.
//
// With the one argument "serve" it is kept running and answers one line for each line read, so
// that the benchmark can run it in turns with ours (bench/KeptPeer.h):
//   prepare KEY FILE BBOX ZOOM   loads the points of FILE as KEY and warms up as above: "ready"
//   load KEY N                   N loads of KEY's points: "WALL_MS CPU_MS", the mean of one
//   query KEY N                  N viewport queries of KEY's last index: the same
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import Supercluster from 'supercluster';

const options = { radius: 50, extent: 256, minZoom: 0, maxZoom: 20 };

const readPoints = (file) => JSON.parse(readFileSync(file, 'utf8')).map(([lng, lat], i) => ({
  type: 'Feature', properties: { i }, geometry: { type: 'Point', coordinates: [lng, lat] },
}));

// Loads at least twice, and more for up to a second, so that the JIT has compiled the hot code.
const warmUp = (points) => {
  let index;
  const warmStart = process.hrtime.bigint();
  for (let r = 0; r < 2 || (r < 20 && Number(process.hrtime.bigint() - warmStart) < 1e9); r++) {
    index = new Supercluster(options).load(points);
  }
  return index;
};

// `n` runs of `work`: the mean wall and CPU time of one, in ms.
const timed = (n, work) => {
  const cpu = process.cpuUsage();
  const t = process.hrtime.bigint();
  for (let r = 0; r < n; r++) work();
  const wall = Number(process.hrtime.bigint() - t) / 1e6;
  const used = process.cpuUsage(cpu);
  return `${wall / n} ${(used.user + used.system) / 1e3 / n}`;
};

if (process.argv[2] === 'serve') {
  const sets = new Map();
  for await (const line of createInterface({ input: process.stdin })) {
    const [what, key, a, b, c] = line.trim().split(/\s+/);
    const set = sets.get(key);
    let answer = 'error';
    try {
      if (what === 'prepare') {
        const points = readPoints(a);
        sets.set(key, { points, bbox: JSON.parse(b), zoom: Number(c), index: warmUp(points) });
        answer = 'ready';
      } else if (what === 'load' && set) {
        answer = timed(Number(a), () => { set.index = new Supercluster(options).load(set.points); });
      } else if (what === 'query' && set) {
        answer = timed(Number(a), () => set.index.getClusters(set.bbox, set.zoom));
      }
    } catch (e) {
      answer = `error ${e.message}`;
    }
    process.stdout.write(`${answer}\n`);
  }
  process.exit(0);
}

const [file, runsText, membersLevelText, bboxText, zoomText, what] = process.argv.slice(2);
const runs = Number(runsText || 10);
const membersLevel = Number(membersLevelText ?? -1);
const bbox = JSON.parse(bboxText || '[-180,-85,180,85]');
const zoom = Number(zoomText || 10);
const points = readPoints(file);
let index = warmUp(points);
const loadMs = [];
for (let r = 0; r < runs; r++) {
  const t = process.hrtime.bigint();
  index = new Supercluster(options).load(points);
  loadMs.push(Number(process.hrtime.bigint() - t) / 1e6);
}
const queryUs = [];
let viewport = 0;
for (let r = 0; r < 2000; r++) {
  const t = process.hrtime.bigint();
  viewport = index.getClusters(bbox, zoom).length;
  if (r >= 200) queryUs.push(Number(process.hrtime.bigint() - t) / 1e3);
}
const levels = [];
for (let z = 0; z <= 21 && what !== 'times'; z++) {
  const items = index.getClusters([-180, -85, 180, 85], z).map((f) => {
    const [lng, lat] = f.geometry.coordinates;
    const count = f.properties.cluster ? f.properties.point_count : 1;
    const item = { lat, lng, count };
    if (z === membersLevel) {
      item.members = f.properties.cluster ? index.getLeaves(f.id, Infinity).map((l) => l.properties.i).sort((a, b) => a - b)
        : [f.properties.i];
    }
    return item;
  });
  levels.push(items);
}
console.log(JSON.stringify({ loadMs, queryUs, viewport, levels }));
