// The page reaches the backend only through the functions that the window
// shell puts under window.backend.App; each returns a promise that rejects
// with the operation's error text as a plain string.

function call(name, ...args) {
  return window.backend.App[name](...args)
}

export const AddCustomPath = (path) => call('AddCustomPath', path)
export const GetBrowsers = () => call('GetBrowsers')
export const GetCommonDirs = () => call('GetCommonDirs')
export const GetCustomPaths = () => call('GetCustomPaths')
export const GetDrives = () => call('GetDrives')
export const PickDestFolder = () => call('PickDestFolder')
export const PickFile = () => call('PickFile')
export const PickFolder = () => call('PickFolder')
export const RemoveCustomPath = (index) => call('RemoveCustomPath', index)
export const StartBackup = (dest) => call('StartBackup', dest)

// The backup run reads its selection from the backend's own lists, so every
// flag the user changes here is mirrored there. This lives beside App so
// that App keeps exactly its bound operations. A shell without it (an older
// one, or a plain browser) leaves the backend's defaults in force.
export function setSelected(kind, key, selected) {
  const fn = window.backend?.setSelected
  if (typeof fn !== 'function') return
  try {
    Promise.resolve(fn(kind, key, selected)).catch((err) => console.error('setSelected', kind, key, err))
  } catch (err) {
    console.error('setSelected', kind, key, err)
  }
}

// Whether the window's runs read files that are only in the cloud, which
// downloads them. Off in the backend until the page turns it on; a shell
// without the channel always leaves such files out.
export const canIncludeCloudFiles = () => typeof window.backend?.setIncludeCloudFiles === 'function'

export async function setIncludeCloudFiles(include) {
  if (canIncludeCloudFiles()) await window.backend.setIncludeCloudFiles(include)
}

// The backup run's live status and its cancelling also live beside App.
// Without them the page shows only the run's final record, as before.
export function onRunStatus(fn) {
  const subscribe = window.backend?.onRunStatus
  if (typeof subscribe !== 'function') return () => {}
  try {
    // A fault in the page must not reach the shell that delivers the status.
    const unsubscribe = subscribe((status) => {
      try {
        fn(status)
      } catch (err) {
        console.error('onRunStatus handler', err)
      }
    })
    return typeof unsubscribe === 'function' ? unsubscribe : () => {}
  } catch (err) {
    console.error('onRunStatus', err)
    return () => {}
  }
}

export const canCancelBackup = () => typeof window.backend?.cancelBackup === 'function'

// Its value means nothing; the run's end comes as StartBackup's record.
export async function cancelBackup() {
  if (canCancelBackup()) await window.backend.cancelBackup()
}

// The latest run's status with every row it has left out so far, or null:
// a page that starts while a run works (after a reload) takes it up again.
// A shell without the call gives null.
export async function currentRun() {
  const fn = window.backend?.currentRun
  if (typeof fn !== 'function') return null
  return (await fn()) ?? null
}

// How many archives of a destination the window's runs keep (0: all), kept by
// the backend across starts, and whether the next runs compress every file anew.
export const canKeepLast = () => typeof window.backend?.setKeepLast === 'function'

export async function keepLast() {
  return canKeepLast() ? Number(await window.backend.keepLast()) || 0 : 0
}

export async function setKeepLast(count) {
  if (canKeepLast()) return Number(await window.backend.setKeepLast(count)) || 0
  return 0
}

export const canFullBackup = () => typeof window.backend?.setFullBackup === 'function'

export async function setFullBackup(full) {
  if (canFullBackup()) await window.backend.setFullBackup(full)
}
// The restore's calls also live beside App. A shell without them shows no
// restore view.
export const canRestore = () => typeof window.backend?.startRestore === 'function'

function beside(name, ...args) {
  return window.backend[name](...args)
}

export const listArchives = (folders) => beside('listArchives', folders)
export const checkArchive = (path) => beside('checkArchive', path)
export const describeArchive = (path) => beside('describeArchive', path)
export const countExistingFiles = (path, folder, items) => beside('countExistingFiles', path, folder, items)
export const startRestore = (path, folder, items, conflict) => beside('startRestore', path, folder, items, conflict)
export const cancelRestore = () => beside('cancelRestore')
export const canPickArchive = () => typeof window.backend?.pickArchive === 'function'
export const pickArchive = () => beside('pickArchive')
export const canOpenFolder = () => typeof window.backend?.openFolder === 'function'
export const openFolder = (path) => beside('openFolder', path)
export const pickRestoreFolder = () => beside('pickRestoreFolder')
