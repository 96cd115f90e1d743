// A backup run with the shell's live status channel and its cancelling.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import App from '../../src/App.vue'
import { browser, deferred, drive, installBackend } from './mock-backend.js'

const MB = 1024 * 1024
const TOTAL = 600 * MB

let consoleSpy
let wrapper

beforeEach(() => {
  window.alert ??= () => {}
  vi.spyOn(window, 'alert').mockImplementation(() => {})
  consoleSpy = vi.spyOn(console, 'error').mockImplementation(() => {})
  // Only the clock that the page reads elapsed time from; promises and
  // flushPromises keep their real timers.
  vi.useFakeTimers({ toFake: ['performance'] })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.backend
})

const success = (name = 'Vostrelan_x.zip') => ({ current: `备份完成: ${name}`, percent: 100, total: 0, done: 0, finished: true, error: '' })
const cancelled = { current: '', percent: 0, total: 0, done: 0, finished: true, error: '备份已取消' }

// Mounts the page over a backend whose StartBackup answers only when told.
async function mountPage(options = {}) {
  const backend = installBackend({ browsers: [browser('Chrome', true, 1)], drives: [drive('C')], liveRun: true, ...options })
  const answer = deferred()
  backend.App.StartBackup.mockImplementation(() => answer.promise)
  wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  const start = async () => {
    await wrapper.get('.btn-backup').trigger('click')
    await flushPromises()
  }
  const emit = async (fields) => {
    backend.emitStatus(fields)
    await flushPromises()
  }
  const settle = async (record) => {
    answer.resolve(record)
    await flushPromises()
  }
  return { backend, start, emit, settle }
}

function view() {
  const section = wrapper.find('.progress-section')
  if (!section.exists()) return null
  const optional = (selector) => (section.find(selector).exists() ? section.get(selector).text() : null)
  return {
    width: section.get('.progress-bar').element.style.width,
    text: section.get('.progress-text').text(),
    detail: optional('.progress-detail'),
    error: optional('.progress-error'),
    success: optional('.progress-success'),
    warning: optional('.progress-warning'),
  }
}

const working = { error: null, success: null, warning: null }

describe('live status', () => {
  test('the bar, the current item and the bytes line follow the statuses; the bar never goes back', async () => {
    const { start, emit, settle } = await mountPage()
    await start()
    expect(view()).toEqual({ ...working, width: '0%', text: '准备中...', detail: null })

    const steps = [
      // Under a second: too early for a speed.
      [500, { current: '[1/7] Chrome 书签', percent: 5, bytesDone: 1 * MB }, '5%', '1.0 MB / 600.0 MB'],
      [7080, { current: '[3/7] 文档', percent: 42, bytesDone: 327614054 }, '42%', '312.4 MB / 600.0 MB · 41.2 MB/s · 剩余 7 秒'],
      // A lower percent than before leaves the bar where it was.
      [420, { current: '[3/7] 文档', percent: 30, bytesDone: 400 * MB }, '42%', '400.0 MB / 600.0 MB · 50.0 MB/s · 剩余 4 秒'],
      [2000, { current: '[7/7] 报告.docx', percent: 99, bytesDone: TOTAL }, '99%', '600.0 MB / 600.0 MB · 60.0 MB/s'],
      // Verification counts its own percent; the bar stays put until it passes.
      [500, { current: '校验中...', percent: 10 }, '99%', '已校验 10%'],
      [500, { current: '校验中...', percent: 100 }, '100%', '已校验 100%'],
    ]
    for (const [ms, fields, width, detail] of steps) {
      vi.advanceTimersByTime(ms)
      await emit({ bytesTotal: TOTAL, ...fields })
      expect(view()).toEqual({ ...working, width, text: fields.current, detail })
    }
    await emit({ current: '校验中...', percent: 100, finished: true, archivePath: '/backup/Vostrelan_x.zip' })

    await settle(success())
    expect(view()).toEqual({ width: '100%', text: '备份完成: Vostrelan_x.zip', detail: null, error: null, success: '✅ 备份完成！', warning: null })
    expect(wrapper.get('.progress-text').attributes('title')).toBe('/backup/Vostrelan_x.zip')
  })

  test('statuses outside a run change nothing; unmounting unsubscribes', async () => {
    const { backend, start, emit, settle } = await mountPage()
    expect(backend.listeners.size).toBe(1)
    await emit({ current: '[1/7] 文档', percent: 50, bytesDone: MB, bytesTotal: TOTAL })
    expect(view()).toBeNull()

    await start()
    await settle(success())
    const after = view()
    await emit({ current: '[2/7] 图片', percent: 60, bytesDone: 2 * MB, bytesTotal: TOTAL })
    expect(view()).toEqual(after)

    wrapper.unmount()
    wrapper = undefined
    expect(backend.listeners.size).toBe(0)
  })

  test.each([
    ['throws when subscribed', () => { throw new Error('bridge down') }, true],
    ['returns no unsubscribe function', () => 'ok', false],
  ])('a channel that %s leaves the run showing its final record', async (_, subscribe, logged) => {
    const { start, settle } = await mountPage()
    wrapper.unmount()
    window.backend.onRunStatus = vi.fn(subscribe)
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    await start()
    await settle(success())
    expect(view()).toMatchObject({ width: '100%', success: '✅ 备份完成！' })
    wrapper.unmount()
    wrapper = undefined
    expect(consoleSpy.mock.calls.length > 0).toBe(logged)
  })
})

describe('cancelling', () => {
  const buttons = () => wrapper.findAll('.backup-section button').map((b) => [b.classes()[0], b.text(), b.element.disabled])

  test.each([
    ['a shell that can cancel', true, [['btn-cancel', '取消备份', false]]],
    ['an older shell', false, [['btn-backup', '⏳ 备份中...', true]]],
  ])('with %s the start button gives its place to 取消备份 only during a run', async (_, canCancel, during) => {
    const { start, settle } = await mountPage()
    if (!canCancel) delete window.backend.cancelBackup
    const idle = [['btn-backup', '🚀 开始备份 (0 B)', false]]
    expect(buttons()).toEqual(idle)
    await start()
    expect(buttons()).toEqual(during)
    await settle(success())
    expect(buttons()).toEqual(idle)
  })

  test('取消备份 asks the backend once; the cancelled record shows as an error line', async () => {
    const { backend, start, emit, settle } = await mountPage()
    await start()
    await emit({ current: '[3/7] 文档', percent: 42, bytesDone: 100 * MB, bytesTotal: TOTAL })
    await wrapper.get('.btn-cancel').trigger('click')
    await flushPromises()
    expect(buttons()).toEqual([['btn-cancel', '⏳ 正在取消...', true]])
    await wrapper.get('.btn-cancel').trigger('click')
    expect(window.backend.cancelBackup).toHaveBeenCalledTimes(1)
    expect(backend.App.StartBackup).toHaveBeenCalledTimes(1)

    await emit({ finished: true, error: '备份已取消' })
    await settle(cancelled)
    // The bar keeps the point that the run had reached.
    expect(view()).toEqual({ width: '42%', text: '', detail: null, error: '❌ 备份已取消', success: null, warning: null })
    expect(buttons()).toEqual([['btn-backup', '🚀 开始备份 (0 B)', false]])
  })

  test('a refused cancel goes to the console and the button can ask again', async () => {
    const { start, settle } = await mountPage()
    window.backend.cancelBackup.mockRejectedValueOnce('not running')
    await start()
    await wrapper.get('.btn-cancel').trigger('click')
    await flushPromises()
    expect(consoleSpy).toHaveBeenCalled()
    expect(buttons()).toEqual([['btn-cancel', '取消备份', false]])
    await wrapper.get('.btn-cancel').trigger('click')
    await flushPromises()
    expect(window.backend.cancelBackup).toHaveBeenCalledTimes(2)
    await settle(cancelled)
    expect(view().error).toBe('❌ 备份已取消')
  })
})

describe('what the run left out', () => {
  const leftOut = [
    { path: 'C:\\Users\\张三\\Documents\\锁定的文件.pst', reason: '文件被占用' },
    { path: 'C:\\Users\\张三\\Pictures\\无权限', reason: '拒绝访问' },
  ]
  const warned = { error: null, success: null, warning: '⚠️ 备份完成，2 项未备份' }

  test.each([
    ['left-out items after a success', leftOut, 'before', success(), warned],
    ['a last status that comes after the record', leftOut, 'after', success(), warned],
    ['nothing left out', [], 'before', success(), { error: null, success: '✅ 备份完成！', warning: null }],
    ['left-out items of a failed run', leftOut, 'before', { ...cancelled, error: '磁盘已满' }, { error: '❌ 磁盘已满', success: null, warning: null }],
  ])('%s', async (_, items, order, record, outcome) => {
    const { start, emit, settle } = await mountPage()
    await start()
    const last = { current: '校验中...', percent: 100, finished: true, leftOut: items, error: record.error }
    if (order === 'before') {
      await emit(last)
      // The outcome waits for StartBackup's record.
      expect(view()).toMatchObject({ error: null, success: null, warning: null })
    }
    await settle(record)
    if (order === 'after') await emit(last)
    expect(view()).toMatchObject(outcome)
  })

  test('the list folds under its summary, each row a path and a reason with the full texts in titles', async () => {
    const { start, emit, settle } = await mountPage()
    await start()
    await emit({ finished: true, percent: 100, leftOut })
    await settle(success())
    const details = wrapper.get('details.left-out')
    expect(details.element.open).toBe(false)
    expect(details.get('summary').text()).toBe('⚠️ 备份完成，2 项未备份')
    const rows = details.findAll('.left-out-row').map((row) => {
      const [path, reason] = [row.get('.left-out-path'), row.get('.left-out-reason')]
      return [path.text(), path.attributes('title'), reason.text(), reason.attributes('title')]
    })
    expect(rows).toEqual(leftOut.map(({ path, reason }) => [path, path, reason, reason]))
  })

  test('a new run starts without the last list, and only its own first last status counts', async () => {
    const { backend, start, emit, settle } = await mountPage()
    await start()
    await emit({ finished: true, leftOut })
    await settle(success())
    expect(view().warning).toBe('⚠️ 备份完成，2 项未备份')

    const again = deferred()
    backend.App.StartBackup.mockImplementation(() => again.promise)
    await start()
    expect(wrapper.find('.left-out').exists()).toBe(false)
    await emit({ finished: true, leftOut: [] })
    again.resolve(success('Vostrelan_y.zip'))
    await flushPromises()
    expect(view()).toMatchObject({ success: '✅ 备份完成！', warning: null })
    // A stray last status for a run that already had one changes nothing.
    await emit({ finished: true, leftOut })
    expect(view()).toMatchObject({ success: '✅ 备份完成！', warning: null })
  })
})

describe('the left-out rows come in pieces', () => {
  const row = (i) => ({ path: `/home/u/链接/${i}`, reason: '链接，未跟随' })

  test('each status brings only its new rows; the list keeps them all in their order', async () => {
    const { start, emit, settle } = await mountPage()
    await start()
    await emit({ current: '[1/1] 链接', percent: 10, leftOutFrom: 0, leftOut: [row(0), row(1)] })
    await emit({ current: '[1/1] 链接', percent: 50, leftOutFrom: 2, leftOut: [] })
    await emit({ current: '[1/1] 链接', percent: 90, leftOutFrom: 2, leftOut: [row(2)] })
    await emit({ current: '校验中...', percent: 100, finished: true, leftOutFrom: 3, leftOut: [row(3)] })
    await settle(success())
    expect(view().warning).toBe('⚠️ 备份完成，4 项未备份')
    expect(wrapper.findAll('.left-out-path').map((p) => p.text())).toEqual([0, 1, 2, 3].map((i) => row(i).path))
  })
})

describe('a page that starts while a run works (after a reload)', () => {
  const row = (i) => ({ path: `/home/u/链接/${i}`, reason: '链接，未跟随' })

  async function reloadDuring(run) {
    const backend = installBackend({ browsers: [browser('Chrome', true, 1)], drives: [drive('C')], liveRun: true, currentRun: run })
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    const emit = async (fields) => {
      backend.emitStatus(fields)
      await flushPromises()
    }
    return { backend, emit }
  }

  test('shows the run with its rows so far and its cancel, and takes its result from its last status', async () => {
    const { backend, emit } = await reloadDuring({ current: '[2/3] 文档', percent: 40, leftOutFrom: 0, leftOut: [row(0), row(1)] })
    expect(view()).toMatchObject({ width: '40%', text: '[2/3] 文档', error: null, success: null })
    expect(wrapper.find('.btn-backup').exists()).toBe(false)
    await wrapper.get('.btn-cancel').trigger('click')
    expect(window.backend.cancelBackup).toHaveBeenCalledTimes(1)

    await emit({ current: '[3/3] 图片', percent: 70, leftOutFrom: 2, leftOut: [row(2)] })
    expect(view()).toMatchObject({ width: '70%', text: '[3/3] 图片' })
    await emit({ current: '备份完成: Vostrelan_x.zip', percent: 100, finished: true, leftOutFrom: 3, leftOut: [row(3)] })
    expect(view()).toMatchObject({ width: '100%', text: '备份完成: Vostrelan_x.zip', warning: '⚠️ 备份完成，4 项未备份' })
    expect(wrapper.findAll('.left-out-path').map((p) => p.text())).toEqual([0, 1, 2, 3].map((i) => row(i).path))
    expect(wrapper.get('.btn-backup').attributes('disabled')).toBeUndefined()
    expect(backend.App.StartBackup).not.toHaveBeenCalled()
  })

  test('rows sent while the page asks for the run still find their places', async () => {
    let answer
    const backend = installBackend({ browsers: [browser('Chrome', true, 1)], drives: [drive('C')], liveRun: true, currentRun: null })
    window.backend.currentRun = vi.fn(() => new Promise((resolve) => { answer = resolve }))
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    backend.emitStatus({ current: '[1/1] 链接', percent: 60, leftOutFrom: 2, leftOut: [row(2)] })
    answer({ current: '[1/1] 链接', percent: 50, finished: false, error: '', leftOutFrom: 0, leftOut: [row(0), row(1)] })
    await flushPromises()
    expect(view()).toMatchObject({ width: '60%' })
    backend.emitStatus({ current: '备份完成: Vostrelan_x.zip', percent: 100, finished: true, error: '', leftOutFrom: 3, leftOut: [] })
    await flushPromises()
    expect(wrapper.findAll('.left-out-path').map((p) => p.text())).toEqual([0, 1, 2].map((i) => row(i).path))
  })

  test.each([
    ['a run that ended during the reload shows its outcome', { current: '', percent: 0, finished: true, error: '备份已取消' }, { error: '❌ 备份已取消', success: null }],
    ['a finished run with its rows', { current: '备份完成: Vostrelan_x.zip', percent: 100, finished: true, leftOut: [row(0)] }, { warning: '⚠️ 备份完成，1 项未备份' }],
  ])('%s', async (_, run, outcome) => {
    await reloadDuring(run)
    expect(view()).toMatchObject(outcome)
    expect(wrapper.get('.btn-backup').exists()).toBe(true)
  })

  test('no run yet, or a shell without the call: nothing shows', async () => {
    await reloadDuring(null)
    expect(view()).toBeNull()
  })
})

describe('the earlier archives beyond the number kept', () => {
  const archives = {
    removedArchives: ['Vostrelan_2024-06-01_2100.zip', 'Vostrelan_2024-06-02_2100.zip'],
    unremovedArchives: [
      { path: 'E:\\备份\\Vostrelan_2024-06-03_2100.zip', reason: '文件被占用' },
      { path: '/media/u/备份/Vostrelan_2024-06-04_2100.zip', reason: '权限不够' },
    ],
  }
  const shown = {
    removed: '已删除旧备份: Vostrelan_2024-06-01_2100.zip, Vostrelan_2024-06-02_2100.zip',
    unremoved: '未能删除旧备份: Vostrelan_2024-06-03_2100.zip: 文件被占用; Vostrelan_2024-06-04_2100.zip: 权限不够',
    // Each with its whole path on a line of its own.
    unremovedTitle: 'E:\\备份\\Vostrelan_2024-06-03_2100.zip: 文件被占用\n/media/u/备份/Vostrelan_2024-06-04_2100.zip: 权限不够',
  }
  const archiveLines = () => {
    const [removed, unremoved] = ['.progress-removed', '.progress-unremoved'].map((selector) => wrapper.find(selector))
    return {
      removed: removed.exists() ? removed.text() : null,
      unremoved: unremoved.exists() ? unremoved.text() : null,
      unremovedTitle: unremoved.exists() ? unremoved.attributes('title') : null,
    }
  }
  const finished = { current: '备份完成: Vostrelan_x.zip', percent: 100, finished: true, ...archives }

  test.each([
    ['a run of this page', async () => {
      const { start, emit, settle } = await mountPage()
      await start()
      await emit(finished)
      await settle(success())
    }],
    ['a run that had ended before a reload', async () => {
      installBackend({ browsers: [browser('Chrome', true, 1)], drives: [drive('C')], liveRun: true, currentRun: finished })
      wrapper = mount(App, { attachTo: document.body })
      await flushPromises()
    }],
    ['a run taken up after a reload', async () => {
      const backend = installBackend({ browsers: [browser('Chrome', true, 1)], drives: [drive('C')], liveRun: true, currentRun: { current: '[1/1] 文档', percent: 30 } })
      wrapper = mount(App, { attachTo: document.body })
      await flushPromises()
      backend.emitStatus(finished)
      await flushPromises()
    }],
  ])('%s names those it removed and, with the reasons, those it could not', async (_, run) => {
    await run()
    expect(archiveLines()).toEqual(shown)
  })

  test('a failed run names none, and the next run starts without the last one\'s', async () => {
    const { backend, start, emit, settle } = await mountPage()
    await start()
    await emit({ ...finished, error: '磁盘已满' })
    await settle({ ...cancelled, error: '磁盘已满' })
    expect(archiveLines()).toEqual({ removed: null, unremoved: null, unremovedTitle: null })

    backend.App.StartBackup.mockImplementation(() => Promise.resolve(success()))
    await start()
    await emit(finished)
    await flushPromises()
    expect(archiveLines()).toEqual(shown)
    const again = deferred()
    backend.App.StartBackup.mockImplementation(() => again.promise)
    await start()
    await emit({ current: '备份完成: Vostrelan_y.zip', percent: 100, finished: true })
    again.resolve(success('Vostrelan_y.zip'))
    await flushPromises()
    expect(archiveLines()).toEqual({ removed: null, unremoved: null, unremovedTitle: null })
  })
})
