// One restore (or one check of an archive) as the page sees it: the record on
// screen, the live status while it works, and its cancelling. The status
// comes on the channel the backup uses, marked with its kind.
import { computed, onMounted, onUnmounted, ref } from 'vue'
import * as backend from './bridge.js'
import { liveDetail } from './run-status.js'

export function useArchiveRun(kind) {
  const running = ref(false)
  const cancelling = ref(false)
  const progress = ref({ current: '', percent: 0, finished: false, error: '' })
  const latest = ref(null)
  let startedAt = 0

  function receive(status) {
    if (!running.value || !status || status.kind !== kind) return
    const percent = Math.max(progress.value.percent, Number(status.percent) || 0)
    progress.value = { ...progress.value, current: status.current || progress.value.current, percent }
    latest.value = { status, seconds: (performance.now() - startedAt) / 1000 }
  }

  let unsubscribe = () => {}
  onMounted(() => {
    unsubscribe = backend.onRunStatus(receive)
  })
  onUnmounted(() => unsubscribe())

  const detail = computed(() => (running.value && latest.value ? liveDetail(latest.value.status, latest.value.seconds) : ''))

  // Runs `work` (a promise of the call's answer) with the bar at `first`;
  // the bar ends full with `last(answer)` as its line, or with the error.
  async function run(first, work, last) {
    running.value = true
    cancelling.value = false
    latest.value = null
    progress.value = { current: first, percent: 0, finished: false, error: '' }
    startedAt = performance.now()
    let answer = null
    try {
      answer = await work()
    } catch (err) {
      progress.value = { ...progress.value, finished: true, error: String(err) }
    }
    if (answer) {
      const error = answer.error || ''
      progress.value = { current: error ? progress.value.current : last(answer), percent: error ? progress.value.percent : 100, finished: true, error }
    }
    running.value = false
    cancelling.value = false
    return answer
  }

  async function cancel() {
    if (!running.value || cancelling.value) return
    cancelling.value = true
    try {
      await backend.cancelRestore()
    } catch (err) {
      console.error('cancelling failed:', err)
      cancelling.value = false
    }
  }

  function reset() {
    progress.value = { current: '', percent: 0, finished: false, error: '' }
    latest.value = null
  }

  return { running, cancelling, progress, detail, run, cancel, reset }
}
