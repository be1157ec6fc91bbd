// The tfjs-models PoseNet decoders on model outputs written by camera_bench: times the multi-pose
// and single-pose decode over many runs after a warm-up and prints the medians in milliseconds.
// Usage: node decode.js OUTPUTS.bin HEIGHT WIDTH RUNS [MAX_POSES SCORE_THRESHOLD NMS_RADIUS]
// (the camera benchmark passes its own builder's settings). With RUNS "serve" it warms both up and
// is kept running, answering each line "multi N" or "single N" read on its input with N decodes'
// mean wall and CPU time in ms ("WALL CPU"), so that the benchmark runs it in turns with ours.
const fs = require('fs');
const tf = require('@tensorflow/tfjs-core');
require('@tensorflow/tfjs-backend-cpu');
const posenet = require('@tensorflow-models/posenet');

async function main() {
    const [file, hs, ws, runsText, maxText, scoreText, radiusText] = process.argv.slice(2);
    const H = +hs, W = +ws, runs = +runsText;
    const maxPoses = +(maxText ?? 15), score = +(scoreText ?? 0.1), radius = +(radiusText ?? 40);
    await tf.setBackend('cpu');
    const raw = new Float32Array(fs.readFileSync(file).buffer.slice(0));
    // The file holds heatmap (17), offsets (34), displacementFwd (32), displacementBwd (32) as
    // channel-major planes; tfjs wants [H, W, C].
    let at = 0;
    const take = (c) => {
        const hwc = new Float32Array(H * W * c);
        for (let ch = 0; ch < c; ++ch)
            for (let i = 0; i < H * W; ++i) hwc[i * c + ch] = raw[at + ch * H * W + i];
        at += c * H * W;
        return tf.tensor3d(hwc, [H, W, c]);
    };
    const heat = take(17), offs = take(34), fwd = take(32), bwd = take(32);
    const bufs = await Promise.all([heat.buffer(), offs.buffer(), fwd.buffer(), bwd.buffer()]);
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const time = async (f) => {
        for (let i = 0; i < 20; ++i) await f();
        const out = [];
        for (let i = 0; i < runs; ++i) {
            const t0 = process.hrtime.bigint();
            await f();
            out.push(Number(process.hrtime.bigint() - t0) / 1e6);
        }
        return median(out);
    };
    let poses = 0;
    const decoders = {
        multi: () => { poses = posenet.decodeMultiplePoses(...bufs, 16, maxPoses, score, radius).length; },
        single: () => posenet.decodeSinglePose(heat, offs, 16),
    };
    if (runsText === 'serve') {
        for (const decode of Object.values(decoders))
            for (let i = 0; i < 20; ++i) await decode();
        const rl = require('readline').createInterface({input: process.stdin});
        for await (const line of rl) {
            const [what, n] = line.trim().split(/\s+/);
            const decode = decoders[what];
            if (!decode || !(+n > 0)) {
                process.stdout.write('error\n');
                continue;
            }
            const cpu = process.cpuUsage();
            const t0 = process.hrtime.bigint();
            for (let i = 0; i < +n; ++i) await decode();
            const wall = Number(process.hrtime.bigint() - t0) / 1e6;
            const used = process.cpuUsage(cpu);
            process.stdout.write(`${wall / +n} ${(used.user + used.system) / 1e3 / +n}\n`);
        }
        return;
    }
    const multi = await time(() => { poses = posenet.decodeMultiplePoses(...bufs, 16, maxPoses, score, radius).length; });
    const single = await time(() => posenet.decodeSinglePose(heat, offs, 16));
    console.log(JSON.stringify({multi, single, poses}));
}
main();
