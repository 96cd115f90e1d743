// What the restore view says of an archive's items.
import { formatByteTotal } from './sizes.js'

export function itemLabel(item) {
  if (item.kind === 'browser') return `${item.browser} 书签 (${item.bookmarks} 个书签)`
  if (item.kind === 'common') return `${item.top} (${item.path || item.key})`
  if (item.kind === 'file' || item.kind === 'folder') return item.path || item.top
  return item.top
}

// Where an item goes: its place on this machine, or the chosen folder's
// entry of its name ("" before a folder is chosen).
export function itemTarget(item, toOriginal, folder) {
  if (toOriginal) return item.target || ''
  if (!folder) return ''
  const sep = folder.includes('\\') && !folder.includes('/') ? '\\' : '/'
  return folder.endsWith(sep) ? folder + item.top : folder + sep + item.top
}

// The items as the view first shows them: ticked where they can go.
export function initialItems(described, toOriginal) {
  return described.map((item) => ({ ...item, selected: !toOriginal || Boolean(item.target) }))
}

export function chosenItems(items, toOriginal) {
  return items.filter((i) => i.selected && (!toOriginal || i.target))
}

export function chosenSize(items, toOriginal) {
  return formatByteTotal(chosenItems(items, toOriginal).reduce((sum, i) => sum + (Number(i.bytes) || 0), 0))
}

export function restoreSummary(answer) {
  return `✅ 恢复完成: ${answer.files} 个文件`
}
