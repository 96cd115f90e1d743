// A stand-in for the shell's bridge: every App function returns a promise,
// rejections carry plain strings, and the custom list lives here as it
// lives in the backend. With liveRun it also has the run's status channel
// and its cancelling, as a newer shell does.
import { vi } from 'vitest'
import { installRestore } from './mock-restore.js'

export function browser(name, found, bookmarkCount = 0) {
  return { name, bookmarkPath: `/profile/${name}/Bookmarks`, found, bookmarkCount, selected: true }
}

export function commonDir(name, size, selected = false) {
  return { path: `/home/u/${name}`, type: 'common', name, size, selected }
}

export function customItem(path, size) {
  return { path, type: 'custom', name: path.split('/').pop(), size, selected: true }
}

export function drive(letter, type = 'fixed') {
  return { letter, label: `${letter}:`, type, size: '476.9 GB', free: '120.5 GB' }
}

export function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

function runStatus(fields) {
  return { current: '', percent: 0, bytesDone: 0, bytesTotal: 0, finished: false, error: '', leftOutFrom: 0, leftOut: [], archivePath: '', ...fields }
}

export function installBackend({
  browsers = [],
  commonDirs = [],
  drives = [],
  customPaths = [],
  liveRun = false,
  cloudFiles = false,
  // The latest run as the backend keeps it (a status), for a page that starts during a run.
  currentRun = undefined,
  restore = false,
} = {}) {
  const custom = customPaths.map((c) => ({ ...c }))
  const track = (name, impl) => vi.fn(impl).mockName(name)
  const App = {
    GetBrowsers: track('GetBrowsers', async () => structuredClone(browsers)),
    GetCommonDirs: track('GetCommonDirs', async () => structuredClone(commonDirs)),
    GetDrives: track('GetDrives', async () => structuredClone(drives)),
    GetCustomPaths: track('GetCustomPaths', async () => structuredClone(custom)),
    AddCustomPath: track('AddCustomPath', async (path) => {
      if (custom.some((c) => c.path === path)) throw '该路径已添加'
      custom.push(customItem(path, '1.0 KB'))
      return null
    }),
    RemoveCustomPath: track('RemoveCustomPath', async (index) => {
      custom.splice(index, 1)
      return null
    }),
    PickFile: track('PickFile', async () => ''),
    PickFolder: track('PickFolder', async () => ''),
    PickDestFolder: track('PickDestFolder', async () => ''),
    StartBackup: track('StartBackup', async () => ({
      current: '备份完成: Vostrelan_20240102_030405.zip',
      percent: 100,
      total: 0,
      done: 0,
      finished: true,
      error: '',
    })),
  }
  const setSelected = vi.fn(async () => null)
  window.backend = { App, setSelected }
  const listeners = new Set()
  if (liveRun) {
    window.backend.onRunStatus = vi.fn((fn) => {
      listeners.add(fn)
      return () => listeners.delete(fn)
    })
    window.backend.cancelBackup = vi.fn(async () => null)
  }
  if (currentRun !== undefined) window.backend.currentRun = vi.fn(async () => (currentRun ? runStatus(currentRun) : null))
  // A shell that can read files which are only in the cloud, when asked.
  if (cloudFiles) window.backend.setIncludeCloudFiles = vi.fn(async () => null)
  // A shell with the restore's calls beside App (mock-restore.js).
  const restoreCalls = restore ? installRestore(window.backend) : null
  // Sends a status to every subscriber; omitted fields are those of a working run.
  const emitStatus = (fields) => {
    for (const fn of [...listeners]) fn(runStatus(fields))
  }
  // The names of the App functions in the order in which they were called;
  // it survives a test's own mockImplementation of any of them.
  const calls = () =>
    Object.entries(App)
      .flatMap(([name, fn]) => fn.mock.invocationCallOrder.map((order) => [order, name]))
      .sort((a, b) => a[0] - b[0])
      .map(([, name]) => name)
  return { App, setSelected, calls, custom, emitStatus, listeners, restore: restoreCalls }
}
