// The clustering reference for bench/places_bench: loads the points of a JSON file ([[lng, lat],
// ...]) into supercluster (radius 50 at 256-point tiles, zoom levels 0 to 20), times the load and
// a viewport query after warming up (at least two loads, and more for up to a second, so that the
// JIT has compiled the hot code as a running map's would be), and prints the times and, unless
// the sixth argument is "times", the clusters (for the equality check) as JSON.
import { readFileSync } from 'node:fs';
import Supercluster from 'supercluster';

const [file, runsText, membersLevelText, bboxText, zoomText, what] = process.argv.slice(2);
const runs = Number(runsText || 10);
const membersLevel = Number(membersLevelText ?? -1);
const bbox = JSON.parse(bboxText || '[-180,-85,180,85]');
const zoom = Number(zoomText || 10);
const points = JSON.parse(readFileSync(file, 'utf8')).map(([lng, lat], i) => ({
  type: 'Feature', properties: { i }, geometry: { type: 'Point', coordinates: [lng, lat] },
}));
const options = { radius: 50, extent: 256, minZoom: 0, maxZoom: 20 };
let index;
const warmStart = process.hrtime.bigint();
for (let r = 0; r < 2 || (r < 20 && Number(process.hrtime.bigint() - warmStart) < 1e9); r++) {
  index = new Supercluster(options).load(points);
}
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
