import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { nativeCalls, openInstaller, saveScreenshot, startBrowser, startServer } from "./harness.js";

let server, chromium;
beforeAll(async () => {
  server = await startServer();
  chromium = await startBrowser();
});
afterAll(async () => {
  await chromium?.close();
  await server?.close();
});

async function openOptions(config) {
  const { page } = await openInstaller(chromium.browser, server, config);
  await page.click(".page__footer button");
  await page.click(".page__footer button");
  await page.locator(".options").waitFor();
  return page;
}

const box = (page, name) => page.locator(`label:has(input[name="${name}"])`);
const next = (page) => page.click(".page__footer button");
const setters = async (page) => (await nativeCalls(page)).filter(([name]) => name.startsWith("set"));
const engineBox = (page) => page.locator(".engine__box");
const listOpen = (page) => page.locator(".engine__list").isVisible();

describe("the options screen", () => {
  test.each([
    { config: {}, sent: ["Tavrena", true, true, true] },
    { config: { autoUpdate: false }, sent: ["Tavrena", true, false, true] },
    { config: { autorun: false, runAfterInstall: false, searchEngines: ["Yahoo", "Bing"] }, sent: ["Yahoo", false, true, false] },
  ])("Next with nothing touched sends what the getters gave ($sent)", async ({ config, sent }) => {
    const page = await openOptions(config);
    expect(await page.locator('input[name="startup"]').isChecked()).toBe(sent[1]);
    expect(await page.locator('input[name="updates"]').isChecked()).toBe(sent[2]);
    expect(await page.locator('input[name="startAfterInstall"]').isChecked()).toBe(sent[3]);
    expect(await page.locator('input[name="defaultEngine"]').isChecked()).toBe(false);
    expect(await setters(page)).toEqual([]);
    await next(page);
    expect(await setters(page)).toEqual([
      ["setSearch", sent[0]],
      ["setAutorun", sent[1]],
      ["setAutoUpdate", sent[2]],
      ["setRunAfterInstall", sent[3]],
    ]);
    expect(await page.evaluate(() => location.hash)).toBe("#install");
    await page.close();
  });

  test("each checkbox change calls its setter at once, and Next calls them all again", async () => {
    const page = await openOptions();
    await box(page, "startup").click();
    await box(page, "startup").click();
    await box(page, "updates").click();
    await box(page, "startAfterInstall").click();
    await box(page, "defaultEngine").click();
    expect(await setters(page)).toEqual([
      ["setAutorun", false],
      ["setAutorun", true],
      ["setAutoUpdate", false],
      ["setRunAfterInstall", false],
    ]);
    await next(page);
    expect((await setters(page)).slice(4)).toEqual([
      ["setSearch", "Tavrena"],
      ["setAutorun", true],
      ["setAutoUpdate", false],
      ["setRunAfterInstall", false],
    ]);
    await page.close();
  });

  test("the engine box opens only while its checkbox is ticked, and the engine shown is sent", async () => {
    const page = await openOptions();
    await engineBox(page).dispatchEvent("click");
    expect(await listOpen(page)).toBe(false);

    await box(page, "defaultEngine").click();
    await engineBox(page).click();
    expect(await listOpen(page)).toBe(true);
    expect(await page.locator(".engine__entry").allInnerTexts()).toEqual(["Tavrena", "Bing", "Yahoo", "Google", "DuckDuckGo", "Yandex"]);
    await saveScreenshot(page, "3b-options-engine-list");
    await page.locator(".engine__entry", { hasText: "Bing" }).click();
    expect(await listOpen(page)).toBe(false);
    expect(await engineBox(page).innerText()).toBe("Bing");

    await engineBox(page).click();
    await engineBox(page).click();
    expect(await listOpen(page)).toBe(false);

    await box(page, "defaultEngine").click();
    await engineBox(page).dispatchEvent("click");
    expect(await listOpen(page)).toBe(false);
    expect(await engineBox(page).innerText()).toBe("Bing");
    expect(await engineBox(page).evaluate((e) => getComputedStyle(e).pointerEvents)).toBe("none");

    await next(page);
    expect(await setters(page)).toEqual([
      ["setSearch", "Bing"],
      ["setAutorun", true],
      ["setAutoUpdate", true],
      ["setRunAfterInstall", true],
    ]);
    await page.close();
  });

  test("the open list hangs 30 below the box's top on its left edge, inside the window", async () => {
    const page = await openOptions();
    await box(page, "defaultEngine").click();
    await engineBox(page).click();
    const entry = page.locator(".engine__entry", { hasText: "Yahoo" });
    await entry.hover();
    const layout = await page.evaluate(() => {
      const rect = (e) => e.getBoundingClientRect();
      const [box, list] = [rect(document.querySelector(".engine__box")), rect(document.querySelector(".engine__list"))];
      const entries = [...document.querySelectorAll(".engine__entry")];
      const style = (e) => getComputedStyle(e);
      return {
        list: [list.left - box.left, list.top - box.top, list.width],
        shadow: style(document.querySelector(".engine__list")).boxShadow,
        withinWindow: list.bottom <= innerHeight,
        entryHeights: [...new Set(entries.map((e) => rect(e).height))],
        padding: style(entries[0]).padding,
        text: [style(entries[0]).fontWeight, style(entries[0]).fontSize],
        plain: [style(entries[0]).backgroundColor, style(entries[0]).color],
        underPointer: entries.filter((e) => e.matches(":hover")).map((e) => [e.textContent.trim(), style(e).backgroundColor, style(e).color]),
      };
    });
    expect(layout).toEqual({
      list: [0, 30, 150],
      shadow: "rgba(0, 0, 0, 0.25) 0px 2px 6px 0px",
      withinWindow: true,
      entryHeights: [40], // 10 + a 20 line + 10, not the rows' 26 line
      padding: "10px",
      text: ["700", "16px"],
      plain: ["rgba(0, 0, 0, 0)", "rgb(73, 73, 73)"],
      underPointer: [["Yahoo", "rgb(66, 133, 244)", "rgb(255, 255, 255)"]],
    });
    await page.close();
  });

  test("unticking the engine checkbox leaves an open list open and the choice kept", async () => {
    const page = await openOptions();
    await box(page, "defaultEngine").click();
    await engineBox(page).click();
    await box(page, "defaultEngine").click();
    expect(await listOpen(page)).toBe(true);
    await page.locator(".engine__entry", { hasText: "Google" }).click();
    expect(await engineBox(page).innerText()).toBe("Google");
    await page.close();
  });
});
