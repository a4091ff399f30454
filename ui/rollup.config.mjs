import svelte from "rollup-plugin-svelte";
import resolve from "@rollup/plugin-node-resolve";
import commonjs from "@rollup/plugin-commonjs";
import json from "@rollup/plugin-json";
import css from "rollup-plugin-css-only";
import terser from "@rollup/plugin-terser";
import replace from "@rollup/plugin-replace";
import { buildDir, mail, site } from "./scripts/site.mjs";

// The engine's own modules come from the engine at run time, never from npm.
const engineModules = ["@env", "@sys", "@sciter", "@debug"];


export default {
  input: "src/main.js",
  external: engineModules,
  output: {
    file: `${buildDir}/bundle.js`,
    format: "es",
    sourcemap: true,
    inlineDynamicImports: true,
  },
  // Svelte's own runtime has import cycles that are harmless and not ours to fix.
  onwarn(warning, warn) {
    if (warning.code === "CIRCULAR_DEPENDENCY" && warning.ids?.every((id) => id.includes("node_modules"))) return;
    warn(warning);
  },
  plugins: [
    replace({ preventAssignment: true, values: { __TAVRENA_SITE__: JSON.stringify(site), __TAVRENA_MAIL__: JSON.stringify(mail) } }),
    svelte({ emitCss: true, compilerOptions: { dev: false } }),
    css({ output: "bundle.css" }),
    resolve({ browser: true, exportConditions: ["svelte"], extensions: [".mjs", ".js", ".json", ".svelte"] }),
    commonjs(),
    json(),
    terser({ format: { comments: false } }),
  ],
};
