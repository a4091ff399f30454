import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { callBack, nativeCalls, openInstaller, saveScreenshot, screen, startBrowser, startServer, text } from "./harness.js";

let server, chromium;
beforeAll(async () => {
  server = await startServer();
  chromium = await startBrowser();
});
afterAll(async () => {
  await chromium?.close();
  await server?.close();
});

async function openInstall() {
  const opened = await openInstaller(chromium.browser, server);
  for (let i = 0; i < 3; i++) await opened.page.click(".page__footer button");
  await opened.page.locator(".install").waitFor();
  return opened;
}

const bar = (page) => page.locator(".progress-bar__body").evaluate((e) => e.style.width);
const spinnerShown = async (page) => (await page.locator(".spinner").count()) === 1;
const started = async (page) => (await nativeCalls(page)).map(([name]) => name).filter((n) => n.startsWith("start"));

describe("the install screen", () => {
  test("a false check is only written to the console and changes nothing", async () => {
    const { page, consoleLines } = await openInstall();
    await callBack(page, "check", false, "");
    await page.clock.runFor(60000);
    expect(await started(page)).toEqual(["startCheck"]);
    expect(consoleLines).toEqual([{ type: "error", text: "Unexpected error in [startCheck]" }]);
    expect(await bar(page)).toBe("0%");
    expect(await page.locator(".page__footer button").isDisabled()).toBe(true);
    expect(await spinnerShown(page)).toBe(false);
    expect(await screen(page)).toBe("#install");
    await page.close();
  });

  test("each progress report reaches the bar one second after it came, lower ones too", async () => {
    const { page } = await openInstall();
    await callBack(page, "check", true, "2.0.0.1");
    expect(await started(page)).toEqual(["startCheck", "startDownload"]);

    await callBack(page, "progress", "200n", "50n");
    await page.clock.runFor(100);
    await callBack(page, "progress", "200n", "100n");
    const seen = [];
    for (const step of [899, 1, 99, 1]) {
      await page.clock.runFor(step);
      seen.push(await bar(page));
    }
    expect(seen).toEqual(["0%", "25%", "25%", "50%"]);

    // A new attempt reports from the start again; sizes past 32 bits arrive as big integers.
    await callBack(page, "progress", "8589934592n", "6442450944n");
    await page.clock.runFor(100);
    await callBack(page, "progress", "8589934592n", "858993459n");
    await page.clock.runFor(900);
    expect(await bar(page)).toBe("75%");
    await page.clock.runFor(100);
    expect(await bar(page)).toBe("10%");
    await page.close();
  });

  test("a good download brings the spinner two seconds later with exactly one startInstall", async () => {
    const { page } = await openInstall();
    await callBack(page, "check", true, "2.0.0.1");
    await callBack(page, "download", true);
    await page.clock.runFor(1999);
    expect(await spinnerShown(page)).toBe(false);
    expect(await started(page)).toEqual(["startCheck", "startDownload"]);
    await page.clock.runFor(1);
    expect(await spinnerShown(page)).toBe(true);
    await page.clock.runFor(30000);
    expect(await started(page)).toEqual(["startCheck", "startDownload", "startInstall"]);
    await page.close();
  });

  test("a failed download shows Error at once, and Try again starts over on a new Install screen", async () => {
    const { page, consoleLines } = await openInstall();
    await callBack(page, "check", true, "2.0.0.1");
    await callBack(page, "progress", "200n", "150n");
    await callBack(page, "download", false);
    await page.locator(".outcome").waitFor();
    expect(await screen(page)).toBe("#install-error");
    expect(await spinnerShown(page)).toBe(false);
    expect(await text(page, "h1")).toBe("Installation Failed");
    expect(await text(page, ".page__footer button")).toBe("TRY AGAIN");
    await page.clock.runFor(3000);
    expect(await screen(page)).toBe("#install-error");
    await saveScreenshot(page, "7-error");

    await page.click(".page__footer button");
    await page.locator(".install").waitFor();
    expect(await bar(page)).toBe("0%");
    expect(await started(page)).toEqual(["startCheck", "startDownload", "startCheck"]);
    expect(consoleLines).toEqual([]);
    await page.close();
  });

  test("a failed installation removes the spinner and shows Error", async () => {
    const { page } = await openInstall();
    await callBack(page, "check", true, "2.0.0.1");
    await callBack(page, "download", true);
    await page.clock.runFor(2000);
    await callBack(page, "install", false);
    await page.locator(".outcome").waitFor();
    expect(await screen(page)).toBe("#install-error");
    expect(await spinnerShown(page)).toBe(false);
    expect(await started(page)).toEqual(["startCheck", "startDownload", "startInstall"]);
    await page.close();
  });
});
