// Draws the full logo's word mark as outlines, so the logo renders alike on machines without its font.
// Run by hand when the words change (node scripts/make-wordmark.mjs); the SVG it rewrites is committed.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import opentype from "opentype.js";

const top = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const logo = join(top, "assets/tqm_logo_full.svg");
const fonts = "/usr/share/fonts/truetype/liberation";
const SIZE = 22;
const BASELINE = 28;

// Each word is stretched from its own advance width to its designed length, with a gap of 6 between them.
const words = [
  { text: "Tavrena", font: "LiberationSans-Bold.ttf", x: 50, length: 84, fill: "#1f1f1f" },
  { text: "Browser", font: "LiberationSans-Regular.ttf", x: 140, length: 88, fill: "#6b6b6b" },
];

function outline({ text, font, x, length, fill }) {
  const face = opentype.parse(readFileSync(join(fonts, font)).buffer);
  const path = face.getPath(text, x, BASELINE, SIZE);
  const stretch = length / face.getAdvanceWidth(text, SIZE);
  for (const command of path.commands)
    for (const key of ["x", "x1", "x2"]) if (key in command) command[key] = x + (command[key] - x) * stretch;
  return `    <path fill="${fill}" d="${path.toPathData(2)}"/>`;
}

const mark = `<g id="wordmark">\n${words.map(outline).join("\n")}\n  </g>`;
const svg = readFileSync(logo, "utf8");
if (!/<g id="wordmark">[\s\S]*?<\/g>/.test(svg)) throw new Error(`${logo} has no <g id="wordmark">`);
writeFileSync(logo, svg.replace(/<g id="wordmark">[\s\S]*?<\/g>/, mark));
