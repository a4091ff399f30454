// The engine module "@debug": the pages load it and use none of it.
export {};
