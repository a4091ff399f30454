// Renders the raster artwork from its SVG sources: node scripts/make-artwork.mjs <folder>
// Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildDir } from "./site.mjs";

const top = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const out = resolve(process.argv[2] ?? join(resolve(top, buildDir), "assets"));
mkdirSync(out, { recursive: true });

function render(svg, width, height, png) {
  execFileSync("rsvg-convert", ["-w", `${width}`, "-h", `${height}`, "-o", png, svg]);
}

render(join(top, "assets/tqm_logo.svg"), 90, 90, join(out, "tqm_logo.png"));
render(join(top, "assets/tqm_logo_full.svg"), 231, 40, join(out, "tqm_logo_full.png"));

// 30 frames, 12 degrees apart. GIF delays are whole centiseconds: every third frame
// waits 4 and the others 3, so one turn takes exactly one second.
const FRAMES = 30;
const loader = readFileSync(join(top, "assets/tqm_loader.svg"), "utf8");
const work = mkdtempSync(join(tmpdir(), "tavrena-loader-"));
try {
  const args = ["-loop", "0"];
  for (let i = 0; i < FRAMES; i++) {
    const svg = join(work, `frame${i}.svg`);
    const png = join(work, `frame${i}.png`);
    writeFileSync(svg, loader.replace('rotate(0 100 100)', `rotate(${(360 / FRAMES) * i} 100 100)`));
    render(svg, 200, 200, png);
    args.push("-delay", i % 3 === 0 ? "4" : "3", png);
  }
  execFileSync("convert", [...args, "-layers", "Optimize", join(out, "tqm_loader.gif")]);
} finally {
  rmSync(work, { recursive: true, force: true });
}
