import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { callBack, calls, mail, nativeCalls, openInstaller, saveScreenshot, screen, site, startBrowser, startServer, text } from "./harness.js";

let server, chromium;
beforeAll(async () => {
  server = await startServer();
  chromium = await startBrowser();
});
afterAll(async () => {
  await chromium?.close();
  await server?.close();
});

const brokenImages = (page) =>
  page.evaluate(() => [...document.images].filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src));

async function settle(page) {
  await page.evaluate(() => Promise.all([...document.images].map((i) => i.decode().catch(() => {}))));
}

describe("the walk from Welcome to Success", () => {
  test("start-up hides, mounts, places and then shows the window", async () => {
    const { page, consoleLines } = await openInstaller(chromium.browser, server);
    const order = (await calls(page)).map((c) => [c.name, ...c.args.filter((a) => a !== "[function]"), c.screens]);
    expect(order).toEqual([
      ["Env.language", 0],
      ["Window.this.state=", "WINDOW_HIDDEN", 0],
      ["Window.this.on", "hashchange", 0],
      ["document.on", "^click", "a[href]", 0],
      ["Window.this.isMinimizable=", true, 1],
      ["Window.this.isTopmost=", true, 1],
      ["Window.this.screenBox", "workarea", "rect", 1],
      ["Window.this.move", 610, 280, 700, 480, "client", 1],
      ["Window.this.state=", "WINDOW_SHOWN", 1],
    ]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
    expect(consoleLines).toEqual([]);
    await page.close();
  });

  test("each screen leads to the next and Finish closes the window", async () => {
    const { page, consoleLines } = await openInstaller(chromium.browser, server);
    await settle(page);
    expect(await screen(page)).toBe("/");
    expect(await text(page, "h1")).toBe("Welcome to Tavrena Browser");
    expect(await text(page, ".page__footer button")).toBe("INSTALL TAVRENA");
    expect(await brokenImages(page)).toEqual([]);
    await saveScreenshot(page, "1-welcome");

    await page.click(".page__footer button");
    expect(await screen(page)).toBe("#terms");
    expect(await page.locator(".terms h1").innerText()).toBe("Terms of Use");
    expect(await page.locator(".page__footer button").isEnabled()).toBe(true);
    await settle(page);
    expect(await brokenImages(page)).toEqual([]);
    await saveScreenshot(page, "2-terms");

    await page.click(".page__footer button");
    expect(await screen(page)).toBe("#options");
    expect(await text(page, "h2")).toBe("Choose Options:");
    expect(await text(page, ".page__footer button")).toBe("CONTINUE");
    await settle(page);
    expect(await brokenImages(page)).toEqual([]);
    await saveScreenshot(page, "3-options");

    await page.click(".page__footer button");
    expect(await screen(page)).toBe("#install");
    expect(await text(page, "h2")).toBe("Installing Tavrena Browser, please wait...");
    expect(await page.locator(".page__footer button").isDisabled()).toBe(true);
    await callBack(page, "check", true, "2.0.0.1");
    await callBack(page, "progress", "200n", "90n");
    await page.clock.runFor(1000);
    await settle(page);
    await saveScreenshot(page, "4-install");

    await callBack(page, "download", true);
    await page.clock.runFor(2000);
    await page.locator(".spinner").waitFor();
    await settle(page);
    expect(await brokenImages(page)).toEqual([]);
    await saveScreenshot(page, "5-install-spinner");

    await callBack(page, "install", true);
    await page.locator(".outcome").waitFor();
    expect(await screen(page)).toBe("#install-success");
    expect(await text(page, "h1")).toBe("Installation Completed");
    expect(await text(page, ".page__footer button")).toBe("FINISH");
    await settle(page);
    expect(await brokenImages(page)).toEqual([]);
    await saveScreenshot(page, "6-success");

    await page.click(".page__footer button");
    expect((await calls(page)).at(-1).name).toBe("Window.this.close");
    expect((await nativeCalls(page)).map(([name]) => name)).toEqual([
      "getSearchEngines", "getAutorun", "getAutoUpdate", "getRunAfterInstall",
      "setSearch", "setAutorun", "setAutoUpdate", "setRunAfterInstall",
      "startCheck", "startDownload", "startInstall",
    ]);
    expect(consoleLines).toEqual([]);
    await page.close();
  });
});

describe("window placement", () => {
  test.each([
    { workarea: [0, 0, 1920, 1040], at: [610, 280] },
    { workarea: [100, 0, 1920, 1040], at: [610, 280] },
    { workarea: [0, 0, 600, 1040], at: [50, 280] },
    { workarea: [0, 0, 1920, 400], at: [610, -40] },
    { workarea: [0, 0, 1367, 769], at: [333.5, 144.5] },
  ])("work area $workarea puts the client area at $at", async ({ workarea, at }) => {
    const { page } = await openInstaller(chromium.browser, server, { workarea });
    const move = (await calls(page)).find((c) => c.name === "Window.this.move");
    expect(move.args).toEqual([...at, 700, 480, "client"]);
    await page.close();
  });
});

describe("links", () => {
  test("the terms and privacy links go to the user's browser and Welcome stays", async () => {
    const { page } = await openInstaller(chromium.browser, server);
    await page.click(".note a >> nth=0");
    await page.click(".note a >> nth=1");
    const launched = (await calls(page)).filter((c) => c.name === "Env.launch").map((c) => c.args);
    expect(launched).toEqual([[`${site}/terms/`], [`${site}/privacy/`]]);
    expect(await screen(page)).toBe("/");
    expect(await page.locator(".welcome").count()).toBe(1);
    expect(page.url()).toMatch(/\/index\.htm$/);
    await page.close();
  });

  test("the e-mail link in the terms does nothing", async () => {
    const { page } = await openInstaller(chromium.browser, server);
    await page.click(".page__footer button");
    const link = page.locator('.terms a[href^="mailto:"]');
    expect(await link.count()).toBe(1);
    const before = await calls(page);
    await link.click();
    const after = (await calls(page)).slice(before.length).map((c) => c.name);
    expect(after).not.toContain("Env.launch");
    expect(await page.locator(".terms").count()).toBe(1);
    expect(await page.evaluate(() => document.querySelectorAll(".page").length)).toBe(1);
    await page.close();
  });

  test("an unknown route keeps the screen, and \"/\" goes back to Welcome", async () => {
    const { page } = await openInstaller(chromium.browser, server);
    await page.click(".page__footer button");
    const addLink = (href) =>
      page.evaluate((h) => {
        const a = document.createElement("a");
        a.href = h;
        a.id = "probe";
        a.textContent = "probe";
        document.querySelector(".page__footer").append(a);
      }, href);
    await addLink("#nowhere");
    await page.click("#probe");
    expect(await page.locator(".terms").count()).toBe(1);
    await page.evaluate(() => document.querySelector("#probe").setAttribute("href", "/"));
    await page.click("#probe");
    expect(await page.locator(".welcome").count()).toBe(1);
    expect(await screen(page)).toBe("/");
    await page.close();
  });
});

describe("the terms of use", () => {
  test("follow their outline and end with the e-mail link", async () => {
    const { page } = await openInstaller(chromium.browser, server, { language: "ru" });
    await page.click(".page__footer button");
    const outline = await page.locator(".terms").evaluate((terms) => ({
      title: terms.querySelector("h1").textContent,
      sections: [...terms.querySelectorAll("h2")].map((h) => h.textContent),
      paragraphs: terms.querySelectorAll("p").length,
      conditions: terms.querySelectorAll("ul > li").length,
      words: terms.innerText.split(/\s+/).filter(Boolean).length,
      lastLink: [...terms.querySelectorAll("p")].at(-1).querySelector("a")?.getAttribute("href"),
    }));
    expect(outline).toMatchObject({
      title: "Terms of Use",
      sections: [
        "Acceptance of agreement", "Rules and conduct", "Indemnification", "Advertisements",
        "Software updates", "Other content", "Modification of terms", "Contact us",
      ],
      paragraphs: 14,
      conditions: 5,
      lastLink: `mailto:${mail}`,
    });
    expect(outline.words).toBeGreaterThan(1000);
    expect(outline.words).toBeLessThan(1200);
    await page.close();
  });

  test("set headings, paragraphs, the list and spacers apart as designed", async () => {
    const { page } = await openInstaller(chromium.browser, server);
    await page.click(".page__footer button");
    const layout = await page.locator(".terms").evaluate((terms) => {
      const box = (e) => e.getBoundingClientRect();
      const heading = terms.querySelector("h2");
      const paragraph = terms.querySelector("h2 + p");
      const items = [...terms.querySelectorAll("ul > li")];
      const words = document.createRange();
      words.selectNodeContents(items[0]);
      return {
        headingSize: getComputedStyle(heading).fontSize,
        belowHeading: box(paragraph).top - box(heading).bottom,
        paragraphLines: box(paragraph).height / 22,
        belowParagraph: box(paragraph.nextElementSibling).top - box(paragraph).bottom,
        listIndent: box(items[0]).left - box(paragraph).left,
        bulletBeforeWords: words.getClientRects()[0].left - box(items[0]).left > 8,
        wrappedUnderWords: new Set([...words.getClientRects()].map((line) => Math.round(line.left))).size,
        bullet: getComputedStyle(items[0]).listStyleType,
        betweenItems: box(items[1]).top - box(items[0]).bottom,
        spacer: box(terms.querySelector(".spacer")).height,
      };
    });
    expect(layout).toEqual({
      headingSize: "24px",
      belowHeading: 10,
      paragraphLines: expect.any(Number),
      belowParagraph: 10,
      listIndent: 10,
      bulletBeforeWords: true,
      wrappedUnderWords: 1,
      bullet: "circle",
      betweenItems: 10,
      spacer: 10,
    });
    expect(Number.isInteger(layout.paragraphLines) && layout.paragraphLines > 1).toBe(true);
    await page.close();
  });
});
