// The restore's calls beside App, as a shell with the restore offers them:
// two archives (one of this program with its manifest, one of another tool),
// and the calls' answers as the backend forms them.
import { vi } from 'vitest'

export const OURS = {
  path: 'E:\\Vostrelan\\Vostrelan_2026-12-01_1030.zip',
  name: 'Vostrelan_2026-12-01_1030.zip',
  bytes: 3 * 1024 * 1024,
  size: '3.0 MB',
  modified: 1764585000,
  time: '2026-12-01 10:30',
  manifest: true,
  computer: 'PC',
  browsers: 1,
  folders: 2,
  files: 3,
  error: '',
}

export const FOREIGN = {
  ...OURS,
  path: 'E:\\Vostrelan\\Vostrelan_old.zip',
  name: 'Vostrelan_old.zip',
  time: '2025-01-01 08:00',
  manifest: false,
  browsers: 0,
  folders: 1,
  files: 1,
}

const item = (fields) => ({ missing: null, browser: '', bookmarks: 0, key: '', path: '', files: 1, bytes: 1024, size: '1.0 KB', target: '', problem: '', ...fields })

export const OUR_ITEMS = [
  item({ top: 'Chrome 书签', kind: 'browser', browser: 'Chrome', bookmarks: 12, missing: 5, target: 'C:\\Users\\u\\Desktop\\Chrome 书签 2026-12-01.html' }),
  item({ top: '文档', kind: 'common', key: 'Documents', path: 'C:\\Users\\u\\Documents', files: 2, bytes: 2048, size: '2.0 KB', target: 'C:\\Users\\u\\Documents' }),
  item({ top: 'proj', kind: 'folder', path: 'D:\\work\\proj', problem: '原位置的上级文件夹不存在: D:\\work' }),
]

export function describe(path) {
  if (path === FOREIGN.path) {
    return { path, name: FOREIGN.name, error: '', manifest: null, items: [item({ top: 'docs', kind: 'unknown', problem: '备份中没有原位置的记录，请选择其他文件夹。' })] }
  }
  return { path, name: OURS.name, error: '', manifest: { time: OURS.time, computer: 'PC', user: 'u', system: 'Windows 10', program: '1.0.0' }, items: structuredClone(OUR_ITEMS) }
}

export const restored = (fields = {}) => ({
  files: 3, folders: 1, identical: 0, skipped: 0, bytes: 3072, notRestored: [], error: '', cancelled: false,
  bookmarks: [{ browser: 'Chrome', file: 'C:\\Users\\u\\Desktop\\Chrome 书签 2026-12-01.html', folder: 'C:\\Users\\u\\Desktop', hint: '' }],
  ...fields,
})

export function installRestore(backend, { archives = [OURS, FOREIGN] } = {}) {
  const track = (name, impl) => vi.fn(impl).mockName(name)
  const calls = {
    listArchives: track('listArchives', async () => structuredClone(archives)),
    checkArchive: track('checkArchive', async () => ({ entries: 5, bytes: 3072, damaged: [], error: '' })),
    describeArchive: track('describeArchive', async (path) => describe(path)),
    countExistingFiles: track('countExistingFiles', async () => 0),
    startRestore: track('startRestore', async () => restored()),
    cancelRestore: track('cancelRestore', async () => null),
    pickArchive: track('pickArchive', async () => ''),
    pickRestoreFolder: track('pickRestoreFolder', async () => 'D:\\恢复'),
    openFolder: track('openFolder', async () => null),
  }
  Object.assign(window.backend, calls)
  return calls
}
