// Folder and file names of export targets. Paths come from native dialogs and may use either
// separator, so both are honoured.

export function splitPath(path: string): { folder: string; file: string } {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut < 0) return { folder: "", file: path };
  return { folder: path.slice(0, cut), file: path.slice(cut + 1) };
}

export function joinPath(folder: string, file: string): string {
  if (folder === "") return file;
  const separator = folder.includes("\\") ? "\\" : "/";
  const trimmed = folder.endsWith("/") || folder.endsWith("\\") ? folder.slice(0, -1) : folder;
  return `${trimmed}${separator}${file}`;
}
