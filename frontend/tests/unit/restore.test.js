// The restore view: the archives, their check, the items and where they go,
// the conflict choices, the live bar shared with the backup, and the result.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import App from '../../src/App.vue'
import { deferred, drive, installBackend } from './mock-backend.js'
import { FOREIGN, OURS, restored } from './mock-restore.js'
import { chosenItems, chosenSize, itemLabel, itemTarget } from '../../src/restore-items.js'
import { importSteps } from '../../src/import-steps.js'

let wrapper

beforeEach(() => {
  window.alert ??= () => {}
  window.confirm ??= () => true
  vi.spyOn(window, 'alert').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
  delete window.backend
})

async function openRestore(options = {}) {
  const backend = installBackend({ drives: [drive('E')], liveRun: true, restore: true, ...options })
  wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  await wrapper.findAll('.view-tab')[1].trigger('click')
  await flushPromises()
  return backend
}

const rows = () => wrapper.findAll('.archive-row')
const buttonOf = (row, text) => row.findAll('button').find((b) => b.text() === text)

async function chooseArchive(index = 0) {
  await buttonOf(rows()[index], '恢复...').trigger('click')
  await flushPromises()
}

describe('the archives', () => {
  test('the switch shows the archives of the known folders, newest first, with what each holds', async () => {
    const backend = await openRestore()
    expect(wrapper.find('[data-tab="browsers"]').isVisible()).toBe(false)
    expect(backend.restore.listArchives).toHaveBeenCalledWith(['E:\\Vostrelan'])
    expect(rows().map((r) => r.get('.archive-time').text())).toEqual(['2026-12-01 10:30', '2025-01-01 08:00'])
    expect(rows()[0].text()).toContain('1 个浏览器 · 2 个文件夹 · 3 个文件')
    expect(rows()[0].text()).toContain('3.0 MB')
    expect(rows()[1].text()).toContain('没有说明')
    // Back to the backup view, unchanged.
    await wrapper.findAll('.view-tab')[0].trigger('click')
    expect(wrapper.find('[data-tab="browsers"]').isVisible()).toBe(true)
  })

  test('a check shows its percent from the status channel, then whether the archive is whole', async () => {
    const backend = await openRestore()
    const answer = deferred()
    backend.restore.checkArchive.mockImplementation(() => answer.promise)
    await buttonOf(rows()[0], '检查').trigger('click')
    backend.emitStatus({ kind: 'check', current: '检查中', percent: 40 })
    backend.emitStatus({ kind: 'backup', percent: 90 })
    await flushPromises()
    expect(rows()[0].text()).toContain('检查中 40%')
    await buttonOf(rows()[0], '取消').trigger('click')
    expect(backend.restore.cancelRestore).toHaveBeenCalled()
    answer.resolve({ entries: 5, bytes: 10, damaged: [], error: '' })
    await flushPromises()
    expect(rows()[0].text()).toContain('✅ 备份完好')
  })

  test('a damaged archive names its damaged entries; a cancelled check says so', async () => {
    const backend = await openRestore()
    backend.restore.checkArchive.mockResolvedValueOnce({ entries: 5, bytes: 10, damaged: [{ name: '文档/a.txt', reason: 'CRC 不符' }], error: '' })
    await buttonOf(rows()[0], '检查').trigger('click')
    await flushPromises()
    expect(rows()[0].text()).toContain('❌ 备份已损坏')
    expect(rows()[0].text()).toContain('文档/a.txt')
    expect(rows()[0].text()).toContain('CRC 不符')
    backend.restore.checkArchive.mockResolvedValueOnce({ entries: 0, bytes: 0, damaged: [], error: '已取消' })
    await buttonOf(rows()[1], '检查').trigger('click')
    await flushPromises()
    expect(rows()[1].text()).toContain('❌ 已取消')
  })

  test('an archive picked by the user is opened the same way', async () => {
    const backend = await openRestore()
    backend.restore.pickArchive.mockResolvedValueOnce('F:\\其他\\Vostrelan_x.zip')
    await wrapper.findAll('button').find((b) => b.text().includes('选择备份文件')).trigger('click')
    await flushPromises()
    expect(backend.restore.checkArchive).toHaveBeenCalledWith('F:\\其他\\Vostrelan_x.zip')
    expect(backend.restore.describeArchive).toHaveBeenCalledWith('F:\\其他\\Vostrelan_x.zip')
    expect(wrapper.findAll('.restore-item').length).toBe(3)
    expect(wrapper.get('[data-view=items]').text()).toContain('Vostrelan_x.zip')
  })
})

describe('the items and where they go', () => {
  test('choosing an archive checks it, then lists its items with their places; one without a place is unticked', async () => {
    const backend = await openRestore()
    await chooseArchive()
    expect(backend.restore.checkArchive).toHaveBeenCalledWith(OURS.path)
    expect(wrapper.text()).toContain('✅ 备份完好')
    const items = wrapper.findAll('.restore-item')
    expect(items.map((i) => i.get('.folder-name').text())).toEqual(['Chrome 书签 (12 个书签)', '文档 (C:\\Users\\u\\Documents)', 'D:\\work\\proj'])
    expect(items[1].text()).toContain('→ C:\\Users\\u\\Documents')
    expect(items[0].get('.item-missing').text()).toBe('当前浏览器中缺少 5 个书签')
    expect(items[1].find('.item-missing').exists()).toBe(false)
    expect(items[2].text()).toContain('⚠️ 原位置的上级文件夹不存在')
    const boxes = items.map((i) => i.get('input[type=checkbox]').element)
    expect(boxes.map((b) => [b.checked, b.disabled])).toEqual([[true, false], [true, false], [false, true]])
    expect(wrapper.get('.btn-restore').text()).toBe('开始恢复 (3.0 KB)')
  })

  test('another folder: every item can go there, each under its name', async () => {
    const backend = await openRestore()
    await chooseArchive()
    await wrapper.get('.restore-view .right-panel .btn-browse').trigger('click')
    await flushPromises()
    expect(backend.restore.pickRestoreFolder).toHaveBeenCalled()
    const items = wrapper.findAll('.restore-item')
    expect(items.every((i) => i.get('input').element.checked)).toBe(true)
    expect(items[2].text()).toContain('→ D:\\恢复\\proj')
    await wrapper.get('.btn-restore').trigger('click')
    await flushPromises()
    expect(backend.restore.startRestore).toHaveBeenCalledWith(OURS.path, 'D:\\恢复', ['Chrome 书签', '文档', 'proj'], 'keep')
  })

  test('an archive without a manifest goes only to another folder', async () => {
    const backend = await openRestore()
    await chooseArchive(1)
    const original = wrapper.get('input[name=restore-to][value=true]')
    expect(original.element.disabled).toBe(true)
    expect(wrapper.text()).toContain('只能恢复到其他文件夹')
    await wrapper.get('.btn-restore').trigger('click')
    expect(window.alert).toHaveBeenCalledWith('请选择恢复到的文件夹')
    expect(backend.restore.startRestore).not.toHaveBeenCalled()
  })
})

describe('the restore', () => {
  test.each([
    ['keep', 0, true, 1],
    ['skip', 0, true, 1],
    ['replace', 0, true, 1],
    ['replace', 7, true, 1],
    ['replace', 7, false, 0],
  ])('conflict %s with %i existing files, confirmed %s: %i restore(s)', async (choice, existing, confirmed, runs) => {
    const backend = await openRestore()
    backend.restore.countExistingFiles.mockResolvedValue(existing)
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(() => confirmed)
    await chooseArchive()
    await wrapper.get(`input[name=conflict][value=${choice}]`).setValue(true)
    await wrapper.get('.btn-restore').trigger('click')
    await flushPromises()
    expect(backend.restore.startRestore).toHaveBeenCalledTimes(runs)
    if (runs) expect(backend.restore.startRestore).toHaveBeenCalledWith(OURS.path, '', ['Chrome 书签', '文档'], choice)
    if (existing > 0) expect(confirm.mock.calls[0][0]).toContain('将替换 7 个已有文件')
    else expect(confirm).not.toHaveBeenCalled()
  })

  test('the live bar follows the restore status, cancel asks the backend, the result shows what was not restored', async () => {
    const backend = await openRestore()
    const answer = deferred()
    backend.restore.startRestore.mockImplementation(() => answer.promise)
    await chooseArchive()
    await wrapper.get('.btn-restore').trigger('click')
    await flushPromises()
    expect(wrapper.get('.restore-view .progress-text').text()).toBe('准备中...')
    backend.emitStatus({ kind: 'restore', current: '[2/2] 文档', percent: 50, bytesDone: 1536, bytesTotal: 3072 })
    await flushPromises()
    expect(wrapper.get('.restore-view .progress-text').text()).toBe('[2/2] 文档')
    expect(wrapper.get('.restore-view .progress-bar').element.style.width).toBe('50%')
    expect(wrapper.get('.restore-view .progress-detail').text()).toContain('1.5 KB / 3.0 KB')
    // The backup view's bar is untouched by the restore's status.
    expect(wrapper.find('.main-content:not(.restore-view) .progress-section').exists()).toBe(false)
    await wrapper.get('.restore-view .btn-cancel').trigger('click')
    expect(backend.restore.cancelRestore).toHaveBeenCalled()
    answer.resolve(restored({ files: 2, notRestored: [{ path: '文档/a.txt', reason: '磁盘已满' }] }))
    await flushPromises()
    expect(wrapper.get('.restore-view .progress-warning').text()).toBe('⚠️ 恢复完成，1 项未恢复')
    expect(wrapper.get('.restore-view .left-out-list').text()).toContain('磁盘已满')
  })

  test('a whole restore says how many files; the bookmarks come with their import steps and the open-folder button', async () => {
    const backend = await openRestore()
    await chooseArchive()
    await wrapper.get('.btn-restore').trigger('click')
    await flushPromises()
    expect(wrapper.get('.restore-view .progress-success').text()).toBe('✅ 恢复完成: 3 个文件')
    const bookmarks = wrapper.get('.bookmark-import')
    expect(bookmarks.text()).toContain('C:\\Users\\u\\Desktop\\Chrome 书签 2026-12-01.html')
    expect(bookmarks.text()).toContain('书签 HTML 文件')
    expect(bookmarks.text()).toContain('重复')
    await bookmarks.get('.btn-open-folder').trigger('click')
    expect(backend.restore.openFolder).toHaveBeenCalledWith('C:\\Users\\u\\Desktop\\Chrome 书签 2026-12-01.html')
  })

  test('a failed restore shows its sentence', async () => {
    const backend = await openRestore()
    backend.restore.startRestore.mockResolvedValueOnce(restored({ files: 0, error: '目标磁盘空间不足。', bookmarks: [] }))
    await chooseArchive()
    await wrapper.get('.btn-restore').trigger('click')
    await flushPromises()
    expect(wrapper.get('.restore-view .progress-error').text()).toBe('❌ 目标磁盘空间不足。')
  })

  test('a failed restore still lists what it refused, with the reasons', async () => {
    const backend = await openRestore()
    const notRestored = [{ path: '../外面.txt', reason: '名称指向备份位置之外，已拒绝' }]
    backend.restore.startRestore.mockResolvedValueOnce(restored({ files: 0, error: '没有可恢复的文件。', notRestored, bookmarks: [] }))
    await chooseArchive()
    await wrapper.get('.btn-restore').trigger('click')
    await flushPromises()
    expect(wrapper.get('.restore-view .progress-error').text()).toBe('❌ 没有可恢复的文件。')
    expect(wrapper.get('.restore-view .left-out summary').text()).toBe('1 项未恢复')
    expect(wrapper.get('.restore-view .left-out-reason').text()).toBe('名称指向备份位置之外，已拒绝')
    expect(wrapper.find('.restore-view .progress-success').exists()).toBe(false)
  })
})

describe('texts', () => {
  test('item labels and places', () => {
    expect(itemLabel({ kind: 'browser', browser: 'Edge', bookmarks: 3, top: 'Edge 书签' })).toBe('Edge 书签 (3 个书签)')
    expect(itemLabel({ kind: 'unknown', top: 'docs' })).toBe('docs')
    expect(itemTarget({ top: 'a' }, false, 'D:\\x')).toBe('D:\\x\\a')
    expect(itemTarget({ top: 'a' }, false, '/home/u/')).toBe('/home/u/a')
    expect(itemTarget({ top: 'a' }, false, '')).toBe('')
    const items = [{ top: 'a', selected: true, target: '', bytes: 1024 }, { top: 'b', selected: true, target: '/b', bytes: 1024 }]
    expect(chosenItems(items, true).map((i) => i.top)).toEqual(['b'])
    expect(chosenSize(items, false)).toBe('2.0 KB')
  })

  test('every browser has import steps that warn of duplicates', () => {
    for (const name of ['Chrome', 'Edge', 'Firefox', '360安全浏览器', '搜狗浏览器', 'QQ浏览器']) {
      const steps = importSteps(name)
      expect(steps.length).toBeGreaterThan(2)
      expect(steps.at(-1)).toContain('重复')
    }
    expect(importSteps('Firefox').join('')).toContain('从 HTML 文件导入书签')
  })
})

test('a shell without the restore shows no switch', async () => {
  installBackend({ drives: [drive('E')] })
  wrapper = mount(App)
  await flushPromises()
  expect(wrapper.find('.view-switch').exists()).toBe(false)
})
void FOREIGN
