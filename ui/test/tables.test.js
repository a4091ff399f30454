import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";

const codes = ["en", "fr", "de", "it", "pt", "ru", "es"];
const table = (code) => JSON.parse(readFileSync(new URL(`../src/locales/${code}.json`, import.meta.url), "utf8"));

function flatten(object, prefix = "") {
  return Object.entries(object).flatMap(([key, value]) =>
    typeof value === "object" ? flatten(value, `${prefix}${key}.`) : [[`${prefix}${key}`, value]],
  );
}

const english = {
  "welcomeScreen.title": "Welcome to Tavrena Browser",
  "welcomeScreen.text":
    "Browse quickly and safely, keep your bookmarks and settings in one place, and stay up to date with a browser that looks after itself",
  "welcomeScreen.note":
    "By clicking <b>Install Tavrena</b> you agree to our <terms_link>Terms of Use</terms_link> and <privacy_link>Privacy Policy</privacy_link>",
  "welcomeScreen.button": "INSTALL TAVRENA",
  "termsScreen.button": "ACCEPT",
  "optionsScreen.title": "Choose Options",
  "optionsScreen.options.startup": "Run Tavrena Browser on system startup",
  "optionsScreen.options.defaultEngine": "Set your default search engine to",
  "optionsScreen.options.updates": "Keep your browser up to date automatically without additional interactions",
  "optionsScreen.options.startAfterInstall": "Start Tavrena Browser after installation",
  "optionsScreen.button": "Continue",
  "installScreen.title": "Installing Tavrena Browser, please wait...",
  "installScreen.button": "Please wait",
  "installSuccessScreen.title": "Installation Completed",
  "installSuccessScreen.text": "Tavrena Browser has been successfully installed on your computer.",
  "installSuccessScreen.button": "Finish",
  "installError.title": "Installation Failed",
  "installError.text": "Something went wrong and installation of Tavrena Browser has failed",
  "installError.button": "Try again",
};

describe("the translation tables", () => {
  test("the English table holds exactly the English texts", () => {
    expect(Object.fromEntries(flatten(table("en")))).toEqual(english);
  });

  test.each(codes)("%s holds every key, each a plain non-empty text", (code) => {
    const entries = flatten(table(code));
    expect(entries.map(([key]) => key)).toEqual(Object.keys(english));
    for (const [key, value] of entries) {
      expect(typeof value, key).toBe("string");
      expect(value.trim(), key).not.toBe("");
      expect(value, key).not.toMatch(/[{}]/);
    }
  });

  test.each(codes)("the %s note holds the bold span and both link pairs once each, in order", (code) => {
    const note = table(code).welcomeScreen.note;
    const markers = ["<b>", "</b>", "<terms_link>", "</terms_link>", "<privacy_link>", "</privacy_link>"];
    for (const marker of markers) expect(note.split(marker).length - 1, marker).toBe(1);
    const at = markers.map((m) => note.indexOf(m));
    expect(at[0] < at[1] && at[2] < at[3] && at[4] < at[5]).toBe(true);
  });

  test.each(codes)("%s keeps the product word and the capitals rule of the buttons", (code) => {
    const texts = Object.fromEntries(flatten(table(code)));
    for (const [key, value] of Object.entries(english)) {
      if (value.includes("TAVRENA")) expect(texts[key], key).toContain("TAVRENA");
      else if (value.includes("Tavrena")) expect(texts[key], key).toContain("Tavrena");
      if (!key.endsWith(".button")) continue;
      const capitals = code !== "en" || ["welcomeScreen.button", "termsScreen.button"].includes(key);
      expect(texts[key] === texts[key].toLocaleUpperCase(code), key).toBe(capitals);
    }
  });

  // Translations run longer than English; one much shorter has left part of the sentence out.
  test.each(codes)("the %s Welcome text is the whole sentence", (code) => {
    expect(table(code).welcomeScreen.text.length).toBeGreaterThanOrEqual(0.9 * english["welcomeScreen.text"].length);
  });

  test("the two texts given in translation are kept", () => {
    expect(table("ru").welcomeScreen.title).toBe("Добро пожаловать в Tavrena Браузер");
    expect(table("de").welcomeScreen.note).toBe(
      "Durch Klicken auf <b>Installieren Tavrena</b> stimmen Sie unseren <terms_link>Nutzungsbedingungen</terms_link> und <privacy_link>Datenschutzbestimmungen</privacy_link> zu.",
    );
  });
});
