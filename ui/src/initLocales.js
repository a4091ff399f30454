import { register, init } from "svelte-i18n";

// The tables are bundled into the page script; each loads when its language is in the lookup chain.
export function initLocales(language) {
  register("en", () => import("./locales/en.json"));
  register("fr", () => import("./locales/fr.json"));
  register("de", () => import("./locales/de.json"));
  register("it", () => import("./locales/it.json"));
  register("pt", () => import("./locales/pt.json"));
  register("ru", () => import("./locales/ru.json"));
  register("es", () => import("./locales/es.json"));
  return init({ fallbackLocale: "en", initialLocale: language || "en" });
}
