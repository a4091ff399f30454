// The pages are laid out for Arial's metrics. Chromium on Linux takes "Arial" from fontconfig, which
// falls back to a wider font when no metric twin is installed: every later check of a box would fail.
import { startBrowser } from "./harness.js";

const SAMPLE = "abcdefghijklmnopqrstuvwxyz";
const ARIAL_WIDTH = 26067; // the sample's advance widths in Arial's 2048 units per em

export default async function arialPrecondition() {
  const chromium = await startBrowser();
  let width;
  try {
    const page = await chromium.browser.newPage();
    width = await page.evaluate((sample) => {
      const canvas = document.createElement("canvas").getContext("2d");
      canvas.font = "2048px Arial";
      return canvas.measureText(sample).width;
    }, SAMPLE);
  } finally {
    await chromium.close();
  }
  if (Math.abs(width - ARIAL_WIDTH) > 1)
    throw new Error(`Chromium draws "Arial" with a font of other metrics (${width} units wide, not ${ARIAL_WIDTH}): install fonts-liberation`);
}
