// The engine module "@sciter": the pages load it and use none of it.
export {};
