// A path cut at its last separator, '/' or '\', whichever the system wrote.
export function splitPath(path) {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return { parent: i > 0 ? path.slice(0, i) : path, name: path.slice(i + 1) }
}
