// A path's bytes that are not UTF-8 reach the page as the code points from
// U+10FF00 on, one for each byte (the backend takes them back as the same
// bytes). The page shows each as \xHH, marked, so that such a name can be
// read and told apart from its neighbours.
const BASE = 0x10ff00

export function pathPieces(text) {
  const pieces = []
  let plain = ''
  for (const ch of String(text ?? '')) {
    const code = ch.codePointAt(0)
    if (code < BASE) {
      plain += ch
      continue
    }
    if (plain) pieces.push({ text: plain, odd: false })
    plain = ''
    pieces.push({ text: `\\x${(code - BASE).toString(16).toUpperCase().padStart(2, '0')}`, odd: true })
  }
  if (plain || pieces.length === 0) pieces.push({ text: plain, odd: false })
  return pieces
}

// The same as one plain text, for titles and alerts.
export const shownPath = (text) => pathPieces(text).map((p) => p.text).join('')
