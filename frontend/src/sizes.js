// Size texts come from the backend ("未知", "512 B", "1.5 GB", binary units);
// the page sums them back into bytes to show an estimate of the selection.

const KB = 1024
const MB = KB * 1024
const GB = MB * 1024

const LEADING_NUMBER = /^\s*(\d+(?:\.\d*)?|\.\d+)/

export function parseSizeText(text) {
  if (!text || text === '未知') return 0
  const match = LEADING_NUMBER.exec(text)
  // The backend never sends a size text without a leading number; such a text counts 0.
  if (!match) return 0
  const value = Number(match[1])
  if (text.includes('GB')) return value * GB
  if (text.includes('MB')) return value * MB
  if (text.includes('KB')) return value * KB
  return value
}

// toFixed rounds exact halves up, and every integer byte count divided by a
// power of two is exact, so 1280 bytes give 1.3 KB.
export function formatByteTotal(n) {
  if (n === 0) return '0 B'
  if (n < KB) return `${n} B`
  if (n < MB) return `${(n / KB).toFixed(1)} KB`
  if (n < GB) return `${(n / MB).toFixed(1)} MB`
  return `${(n / GB).toFixed(2)} GB`
}

const DRIVE_ICONS = { usb: '💾', cdrom: '💿', fixed: '💽' }

export function driveIcon(type) {
  return DRIVE_ICONS[type] ?? '📁'
}

export const LOCAL_CHOICE = 'local'

// A drive letter becomes the folder Vostrelan at that drive's root.
export function destinationText(destChoice, localDestDir) {
  if (destChoice === LOCAL_CHOICE) return localDestDir
  return `${destChoice}:\\Vostrelan`
}
