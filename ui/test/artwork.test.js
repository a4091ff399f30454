import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { appDir, startBrowser } from "./harness.js";

let chromium;
beforeAll(async () => (chromium = await startBrowser()));
afterAll(() => chromium?.close());

// One character a column of the image: "#" where any pixel is inked, "." where all are clear.
async function inkColumns(png) {
  const page = await chromium.browser.newPage();
  const columns = await page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height).getContext("2d");
    canvas.drawImage(image, 0, 0);
    const alpha = canvas.getImageData(0, 0, image.width, image.height).data.filter((_, i) => i % 4 === 3);
    return Array.from({ length: image.width }, (_, x) =>
      Array.from({ length: image.height }, (_, y) => alpha[y * image.width + x]).some((a) => a > 32) ? "#" : ".",
    ).join("");
  }, `data:image/png;base64,${readFileSync(png).toString("base64")}`);
  await page.close();
  return columns;
}

describe("the full logo", () => {
  test("draws its words as outlines, with no text left to a font", () => {
    const svg = readFileSync(join(appDir, "assets/tqm_logo_full.svg"), "utf8");
    expect(svg).not.toMatch(/<text|font-family/);
    expect(svg.match(/<g id="wordmark">[\s\S]*?<\/g>/)[0].match(/<path /g)).toHaveLength(2);
  });

  test("keeps the gap between its two words and their designed length", async () => {
    const columns = await inkColumns(join(appDir, "assets/tqm_logo_full.png"));
    const mark = columns.slice(45); // right of the disc
    const start = mark.indexOf("#");
    const end = mark.lastIndexOf("#") + 1;
    // Clear runs wider than the room between two letters, inside the words' ink: only the space.
    const gaps = [...mark.slice(start, end).matchAll(/\.{3,}/g)].map((g) => ({ at: 45 + start + g.index, width: g[0].length }));
    expect(gaps).toHaveLength(1);
    expect(gaps[0].at).toBeGreaterThanOrEqual(132);
    expect(gaps[0].at).toBeLessThanOrEqual(137);
    expect(gaps[0].width).toBeGreaterThanOrEqual(5);
    expect(Math.abs(45 + start - 50)).toBeLessThanOrEqual(1);
    expect(Math.abs(45 + end - 228)).toBeLessThanOrEqual(1);
  });
});
