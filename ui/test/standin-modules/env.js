const env = globalThis.__standin.modules["@env"];
export const language = (...args) => env.language(...args);
export const launch = (...args) => env.launch(...args);
