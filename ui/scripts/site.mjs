// The maker's web site, linked from the pages; CMake passes its cache value in TAVRENA_SITE.
export const site = (process.env.TAVRENA_SITE || "https://tavrena.com").replace(/\/+$/, "");
export const mail = `legal@${new URL(site).hostname.replace(/^www\./, "")}`;

// Where the build writes its own outputs (bundle, source map, rendered artwork).
export const buildDir = process.env.TAVRENA_UI_BUILD || "build";
