// One backup run as the page sees it: the record on screen, the live
// status while the run works, what it left out, and its cancelling. A page
// that starts while a run works (after a reload) takes that run up again.
import { computed, onMounted, onUnmounted, ref, shallowRef, triggerRef } from 'vue'
import * as backend from './bridge.js'
import { liveDetail } from './run-status.js'

function emptyProgress() {
  return { current: '', percent: 0, finished: false, error: '' }
}

const percentOf = (record) => Number(record?.percent) || 0

// Each status carries only the rows that no earlier one carried, from
// position leftOutFrom on; a taken-up run's whole list may come after rows
// that follow it, so every row goes to its own place.
export function placeRows(rows, status) {
  const from = Math.max(0, Math.floor(Number(status?.leftOutFrom) || 0))
  const added = Array.isArray(status?.leftOut) ? status.leftOut : []
  for (let i = 0; i < added.length; i++) rows[from + i] = added[i]
  return added.length > 0
}

export function useBackupRun() {
  const running = ref(false)
  const cancellable = ref(false)
  const cancelling = ref(false)
  const progress = ref(emptyProgress())
  const latest = ref(null)
  // Filled in place: a run with tens of thousands of rows costs each once.
  const rows = shallowRef([])
  const leftOut = computed(() => rows.value.filter(Boolean))
  const archivePath = ref('')
  // The earlier archives the run removed, beyond the number kept, and
  // those it could not remove, each with why.
  const removedArchives = ref([])
  const unremovedArchives = ref([])
  let startedAt = 0
  // The last status may come just after StartBackup's record; it still
  // belongs to the run until the next one starts.
  let awaitingLastStatus = false
  // A run this page did not start: its end comes as its last status.
  let takenUp = false
  // Statuses that come while the page asks for the run under way.
  let held = null

  function begin(current) {
    running.value = true
    cancellable.value = backend.canCancelBackup()
    cancelling.value = false
    progress.value = { ...emptyProgress(), current }
    latest.value = null
    rows.value = []
    archivePath.value = ''
    takeArchives({})
    awaitingLastStatus = true
    startedAt = performance.now()
  }

  function takeArchives(status) {
    removedArchives.value = Array.isArray(status.removedArchives) ? status.removedArchives : []
    const unremoved = Array.isArray(status.unremovedArchives) ? status.unremovedArchives : []
    unremovedArchives.value = unremoved.filter((item) => item && typeof item.path === 'string')
  }

  function end(record) {
    progress.value = { ...record, percent: Math.max(progress.value.percent, percentOf(record)) }
    running.value = false
    cancelling.value = false
  }

  function receive(status) {
    if (!status || typeof status !== 'object') return
    // A restore and a check tell their status on the same channel.
    if (status.kind && status.kind !== 'backup') return
    if (held && !running.value) {
      held.push(status)
      return
    }
    if (!running.value && !awaitingLastStatus) return
    if (placeRows(rows.value, status)) triggerRef(rows)
    if (status.finished) {
      awaitingLastStatus = false
      archivePath.value = status.archivePath || ''
      takeArchives(status)
      if (takenUp && running.value) {
        takenUp = false
        end({ current: status.current ?? '', percent: percentOf(status), finished: true, error: status.error ?? '' })
        return
      }
    }
    if (!running.value) return
    // The bar never goes back, not even when verification starts its own percent.
    const percent = Math.max(progress.value.percent, percentOf(status))
    progress.value = { ...progress.value, current: status.current ?? '', percent }
    latest.value = { status, seconds: (performance.now() - startedAt) / 1000 }
  }

  // After a reload: the run under way shows with its cancel, and its end
  // comes with its last status; a run that ended meanwhile shows its outcome.
  async function takeUp() {
    held = []
    let run
    try {
      run = await backend.currentRun()
    } catch (err) {
      console.error('asking for the run under way failed:', err)
    }
    const later = held
    held = null
    if (!run || typeof run !== 'object' || running.value) return
    if (run.finished) {
      if (!run.current && !run.error) return
      placeRows(rows.value, run)
      triggerRef(rows)
      archivePath.value = run.archivePath || ''
      takeArchives(run)
      progress.value = { current: run.current ?? '', percent: percentOf(run), finished: true, error: run.error ?? '' }
      return
    }
    begin(run.current || '准备中...')
    takenUp = true
    for (const status of [run, ...later]) receive(status)
  }

  let unsubscribe = () => {}
  onMounted(() => {
    unsubscribe = backend.onRunStatus(receive)
    takeUp()
  })
  onUnmounted(() => unsubscribe())

  const detail = computed(() => (running.value && latest.value ? liveDetail(latest.value.status, latest.value.seconds) : ''))

  async function start(dest) {
    begin('准备中...')
    takenUp = false
    let record
    try {
      record = await backend.StartBackup(dest)
    } catch (err) {
      record = { current: '', percent: 0, finished: true, error: String(err) }
    }
    end(record)
  }

  async function cancel() {
    if (!running.value || cancelling.value) return
    cancelling.value = true
    try {
      await backend.cancelBackup()
    } catch (err) {
      // The run goes on; the button lets the user ask again.
      console.error('cancelling the backup failed:', err)
      cancelling.value = false
    }
  }

  return { running, cancellable, cancelling, progress, detail, leftOut, archivePath, removedArchives, unremovedArchives, start, cancel }
}
