// One backup run as the page sees it: the record on screen, the live
// status while the run works, what it left out, and its cancelling.
import { computed, onMounted, onUnmounted, ref } from 'vue'
import * as backend from './bridge.js'
import { liveDetail } from './run-status.js'

function emptyProgress() {
  return { current: '', percent: 0, finished: false, error: '' }
}

const percentOf = (record) => Number(record?.percent) || 0

export function useBackupRun() {
  const running = ref(false)
  const cancellable = ref(false)
  const cancelling = ref(false)
  const progress = ref(emptyProgress())
  const latest = ref(null)
  const leftOut = ref([])
  const archivePath = ref('')
  let startedAt = 0
  // The last status may come just after StartBackup's record; it still
  // belongs to the run until the next one starts.
  let awaitingLastStatus = false

  function receive(status) {
    if (!status || typeof status !== 'object') return
    if (status.finished && awaitingLastStatus) {
      awaitingLastStatus = false
      leftOut.value = Array.isArray(status.leftOut) ? status.leftOut : []
      archivePath.value = status.archivePath || ''
    }
    if (!running.value) return
    // The bar never goes back, not even when verification starts its own percent.
    const percent = Math.max(progress.value.percent, percentOf(status))
    progress.value = { ...progress.value, current: status.current ?? '', percent }
    latest.value = { status, seconds: (performance.now() - startedAt) / 1000 }
  }

  let unsubscribe = () => {}
  onMounted(() => {
    unsubscribe = backend.onRunStatus(receive)
  })
  onUnmounted(() => unsubscribe())

  const detail = computed(() => (running.value && latest.value ? liveDetail(latest.value.status, latest.value.seconds) : ''))

  async function start(dest) {
    running.value = true
    cancellable.value = backend.canCancelBackup()
    cancelling.value = false
    progress.value = { ...emptyProgress(), current: '准备中...' }
    latest.value = null
    leftOut.value = []
    archivePath.value = ''
    awaitingLastStatus = true
    startedAt = performance.now()
    let record
    try {
      record = await backend.StartBackup(dest)
    } catch (err) {
      record = { current: '', percent: 0, finished: true, error: String(err) }
    }
    progress.value = { ...record, percent: Math.max(progress.value.percent, percentOf(record)) }
    running.value = false
    cancelling.value = false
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

  return { running, cancellable, cancelling, progress, detail, leftOut, archivePath, start, cancel }
}
