import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, test } from "vitest";
import { items } from "../scripts/items.mjs";
import { appDir } from "./harness.js";

const read = (name) => readFileSync(join(appDir, name));
const walk = (dir) => readdirSync(dir).flatMap((n) => (statSync(join(dir, n)).isDirectory() ? walk(join(dir, n)) : [join(dir, n)]));

function pngSize(bytes) {
  expect(bytes.subarray(1, 4).toString()).toBe("PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// Walks the GIF blocks: screen size, frame count, each frame's delay and the loop count.
function gifFacts(b) {
  expect(b.subarray(0, 6).toString()).toBe("GIF89a");
  const facts = { size: [b.readUInt16LE(6), b.readUInt16LE(8)], frames: 0, delays: [], loops: undefined };
  let at = 13 + (b[10] & 0x80 ? 3 << ((b[10] & 7) + 1) : 0);
  const skipSubBlocks = () => {
    while (b[at] !== 0) at += b[at] + 1;
    at += 1;
  };
  for (;;) {
    const kind = b[at];
    if (kind === 0x3b) return facts;
    if (kind === 0x21) {
      const label = b[at + 1];
      if (label === 0xf9) facts.delays.push(b.readUInt16LE(at + 4));
      if (label === 0xff && b.subarray(at + 3, at + 14).toString() === "NETSCAPE2.0") facts.loops = b.readUInt16LE(at + 16);
      at += 2;
      skipSubBlocks();
    } else if (kind === 0x2c) {
      facts.frames += 1;
      const flags = b[at + 9];
      at += 10 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0) + 1;
      skipSubBlocks();
    } else throw new Error(`bad GIF block ${kind} at ${at}`);
  }
}

const svgSize = (name) => {
  const svg = read(name).toString();
  return [Number(svg.match(/<svg[^>]*\swidth="(\d+)"/)[1]), Number(svg.match(/<svg[^>]*\sheight="(\d+)"/)[1])];
};

describe("the assembled pages", () => {
  test("hold the twenty items, nothing else", () => {
    const found = walk(appDir).map((f) => relative(appDir, f)).sort();
    expect(items).toHaveLength(20);
    expect(found).toEqual(items.map(([name]) => name).sort());
  });

  test("the start page loads the two style sheets and then the deferred page script into an empty body", () => {
    const page = read("index.htm").toString();
    expect(page).toMatch(/<html lang="en">/);
    expect(page).toMatch(/<meta charset="utf-8">/i);
    expect(page).toMatch(/<title>Tavrena Browser<\/title>/);
    const order = ['href="global.css"', 'href="build/bundle.css"', 'src="build/bundle.js"'].map((s) => page.indexOf(s));
    expect(order.every((at, i) => at > 0 && (i === 0 || at > order[i - 1]))).toBe(true);
    expect(page).toMatch(/<script type="module" defer src="build\/bundle.js"><\/script>/);
    expect(page).toMatch(/<body><\/body>/);
  });

  test("the page script leaves the engine's modules to the engine and loads no other file", () => {
    const script = read("build/bundle.js").toString();
    const imports = [...script.matchAll(/import\(\s*"([^"]+)"\s*\)|\bfrom\s*"([^"]+)"/g)].map((m) => m[1] ?? m[2]);
    expect([...new Set(imports)].sort()).toEqual(["@debug", "@env", "@sciter", "@sys"]);
  });

  test.each([
    ["assets/tqm_logo.png", [90, 90]],
    ["assets/tqm_logo_full.png", [231, 40]],
  ])("%s is %j pixels", (name, size) => {
    expect(pngSize(read(name))).toEqual(size);
  });

  test("the loading animation has 30 frames of 200x200, one second a turn, repeating", () => {
    const gif = gifFacts(read("assets/tqm_loader.gif"));
    expect(gif.size).toEqual([200, 200]);
    expect(gif.frames).toBe(30);
    expect(gif.delays.reduce((a, b) => a + b, 0)).toBe(100);
    expect(gif.loops).toBe(0);
  });

  test.each([
    ["assets/tqm_logo.svg", [90, 90]],
    ["assets/tqm_logo_full.svg", [231, 40]],
    ["assets/colorfull/success_icon.svg", [70, 70], "#37CC33"],
    ["assets/colorfull/error_icon.svg", [70, 70], "#F74249"],
    ["assets/colorless/download.svg", [20, 20], "#ffffff"],
    ["assets/colorless/check.svg", [13, 12], "#ffffff"],
    ["assets/colorless/arrow_right.svg", [21, 14], "#ffffff"],
    ["assets/colorless/arrow_down.svg", [12, 12], "#8E8E8E"],
    ["assets/colorless/retry.svg", [20, 20], "#ffffff"],
  ])("%s is %j in its colour", (name, size, colour) => {
    expect(svgSize(name)).toEqual(size);
    if (colour) expect(read(name).toString()).toContain(colour);
  });
});
