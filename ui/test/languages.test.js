import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { appDir, openInstaller, saveScreenshot, site, startBrowser, startServer, text } from "./harness.js";

let server, chromium;
beforeAll(async () => {
  server = await startServer();
  chromium = await startBrowser();
});
afterAll(async () => {
  await chromium?.close();
  await server?.close();
});

const table = (code) => JSON.parse(readFileSync(new URL(`../src/locales/${code}.json`, import.meta.url), "utf8"));

describe("the language of the texts", () => {
  test.each([
    { language: "en", shown: "en", lang: "en" },
    { language: "ru", shown: "ru", lang: "ru" },
    { language: "pt", shown: "pt", lang: "pt" },
    { language: "pt-BR", shown: "pt", lang: "pt-BR" },
    { language: "fr", shown: "fr", lang: "fr" },
    { language: "de", shown: "de", lang: "de" },
    { language: "it", shown: "it", lang: "it" },
    { language: "es", shown: "es", lang: "es" },
    { language: "zh", shown: "en", lang: "zh" },
    { language: "", shown: "en", lang: "en" },
  ])("language $language shows the $shown texts", async ({ language, shown, lang }) => {
    const { page, consoleLines } = await openInstaller(chromium.browser, server, { language });
    const texts = table(shown);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(lang);
    expect(await text(page, "h1")).toBe(texts.welcomeScreen.title);
    expect(await page.locator(".welcome .text").innerText()).toBe(texts.welcomeScreen.text);
    expect(await text(page, ".page__footer button")).toBe(texts.welcomeScreen.button.toLocaleUpperCase(shown));
    const links = await page.locator(".note a").evaluateAll((as) => as.map((a) => a.getAttribute("href")));
    expect(links).toEqual([`${site}/terms/`, `${site}/privacy/`]);
    expect(await page.locator(".note b").count()).toBe(1);
    // The note must end above the footer, which would hide it, yet stay well apart from the text:
    // 90 below it where there is room, as in English, and never less than two lines elsewhere.
    const box = (selector) => page.locator(selector).evaluate((e) => e.getBoundingClientRect().toJSON());
    const [textBox, noteBox, footerBox] = [await box(".welcome .text"), await box(".note"), await box(".page__footer")];
    expect(noteBox.bottom).toBeLessThanOrEqual(footerBox.top);
    expect(noteBox.top - textBox.bottom).toBeGreaterThanOrEqual(shown === "en" ? 90 : 52);
    if (language === shown && shown !== "en") await saveScreenshot(page, `1-welcome-${language}`);

    await page.click(".page__footer button");
    await page.click(".page__footer button");
    expect(await text(page, "h2")).toBe(`${texts.optionsScreen.title}:`);
    expect(await page.locator(".checkbox__label").allInnerTexts()).toEqual(Object.values(texts.optionsScreen.options));
    // Every row, the engine box with it, stays inside the options box and its padding.
    const outside = await page.locator(".options").evaluate((options) => {
      const edge = options.getBoundingClientRect();
      return [...options.querySelectorAll(".options__list > li, .engine__box")]
        .filter((e) => e.getBoundingClientRect().right > edge.right - 20 || e.getBoundingClientRect().bottom > edge.bottom - 20)
        .map((e) => e.innerText);
    });
    expect(outside).toEqual([]);
    if (language === shown && shown !== "en") await saveScreenshot(page, `3-options-${language}`);
    expect(consoleLines).toEqual([]);
    await page.close();
  });

  test.each([
    { left: "the French table", cut: ['title:"Bienvenue dans Tavrena Browser",'], shown: "Welcome to Tavrena Browser" },
    {
      left: "every table in the chain",
      cut: ['title:"Bienvenue dans Tavrena Browser",', 'title:"Welcome to Tavrena Browser",'],
      shown: "welcomeScreen.title",
    },
  ])("a key left out of $left shows as $shown", async ({ cut, shown }) => {
    const prepare = (page) =>
      page.route("**/build/bundle.js", async (route) => {
        let body = readFileSync(join(appDir, "build/bundle.js"), "utf8");
        for (const entry of cut) {
          expect(body).toContain(entry);
          body = body.replace(entry, "");
        }
        await route.fulfill({ body, contentType: "text/javascript" });
      });
    const { page, consoleLines } = await openInstaller(chromium.browser, server, { language: "fr" }, { prepare });
    expect(await text(page, "h1")).toBe(shown);
    expect(await page.locator(".welcome .text").innerText()).toBe(table("fr").welcomeScreen.text);
    expect(consoleLines).toEqual([]);
    await page.close();
  });
});
