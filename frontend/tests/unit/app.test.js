import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import App from '../../src/App.vue'
import { browser, commonDir, customItem, deferred, drive, installBackend } from './mock-backend.js'

let alertSpy
let consoleSpy
let wrapper

beforeEach(() => {
  // happy-dom has no modal dialogs; the page only needs the function to exist.
  window.alert ??= () => {}
  alertSpy = vi.spyOn(window, 'alert').mockImplementation(() => {})
  consoleSpy = vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
  delete window.backend
})

async function mountPage() {
  wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const text = (selector) => wrapper.get(selector).text()
const backupButton = () => wrapper.get('.btn-backup')
const pane = (id) => wrapper.get(`[data-tab="${id}"]`)
const summary = () => wrapper.get('.summary-bar').text().replace(/\s+/g, ' ').trim()

const sevenBrowsers = [
  browser('Chrome', true, 12),
  browser('Edge', false),
  browser('Firefox', true, 3),
  browser('360安全浏览器', false),
  browser('360极速浏览器', false),
  browser('搜狗浏览器', false),
  browser('QQ浏览器', false),
]

describe('start-up', () => {
  test('fetches browsers, common folders, drives and the custom list one after another, then chooses the first drive', async () => {
    const dirsAnswer = deferred()
    const backend = installBackend({
      browsers: sevenBrowsers,
      drives: [drive('D', 'usb'), drive('E', 'remote')],
      customPaths: [customItem('/data/a.txt', '2.0 KB')],
    })
    backend.App.GetCommonDirs.mockImplementation(() => dirsAnswer.promise)
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()

    // Browsers show while the folders are still being measured; no drive is asked for yet.
    expect(backend.calls()).toEqual(['GetBrowsers', 'GetCommonDirs'])
    expect(pane('browsers').findAll('.item-row')).toHaveLength(7)
    expect(wrapper.findAll('.drive-option')).toHaveLength(1)

    // A choice made meanwhile is replaced by the first drive.
    await wrapper.get('.drive-option input[value="local"]').setValue(true)
    expect(wrapper.get('.drive-option.selected').text()).toContain('自定义目录')

    dirsAnswer.resolve([commonDir('桌面', '1.0 MB')])
    await flushPromises()
    expect(backend.calls()).toEqual(['GetBrowsers', 'GetCommonDirs', 'GetDrives', 'GetCustomPaths'])
    const options = wrapper.findAll('.drive-option')
    expect(options.map((o) => o.get('.drive-icon').text())).toEqual(['💾', '📁', '📁'])
    expect(options[0].classes()).toContain('selected')
    expect(options[0].get('input').element.checked).toBe(true)
    expect(options[0].get('.drive-detail').text()).toBe('120.5 GB / 476.9 GB')
    expect(wrapper.findAll('.drive-option.selected')).toHaveLength(1)
    // What the backend still holds from before a reload shows at once.
    expect(pane('custom').findAll('.path-sub').map((p) => p.text())).toEqual(['/data/a.txt'])
    expect(summary()).toBe('已选择 3 个项目，预估大小 2.0 KB')
  })

  test.each([
    ['GetBrowsers', [], 0, 0, 1],
    ['GetCommonDirs', ['GetBrowsers'], 7, 0, 1],
    ['GetDrives', ['GetBrowsers', 'GetCommonDirs'], 7, 1, 1],
    ['GetCustomPaths', ['GetBrowsers', 'GetCommonDirs', 'GetDrives'], 7, 1, 2],
  ])('a rejected %s stops the later steps and goes to the console only', async (failing, before, browsers, dirs, options) => {
    const backend = installBackend({
      browsers: sevenBrowsers,
      commonDirs: [commonDir('桌面', '1.0 MB')],
      drives: [drive('C')],
      customPaths: [customItem('/data/a.txt', '2.0 KB')],
    })
    backend.App[failing].mockRejectedValue('boom')
    await mountPage()

    for (const name of before) expect(backend.App[name]).toHaveBeenCalledTimes(1)
    expect(backend.App[failing]).toHaveBeenCalledTimes(1)
    expect(pane('browsers').findAll('.item-row')).toHaveLength(browsers)
    expect(pane('folders').findAll('.item-row')).toHaveLength(dirs)
    expect(backend.calls()).toEqual([...before, failing])
    expect(pane('custom').findAll('.custom-row')).toHaveLength(0)
    expect(wrapper.findAll('.drive-option')).toHaveLength(options)
    expect(wrapper.find('.drive-option.selected').exists()).toBe(options > 1)
    expect(alertSpy).not.toHaveBeenCalled()
    expect(consoleSpy).toHaveBeenCalled()
  })
})

describe('rows', () => {
  test('a browser that was not found shows an unchecked, disabled box and 未检测到', async () => {
    installBackend({ browsers: [browser('Chrome', true, 12), browser('Edge', false)] })
    await mountPage()
    const [chrome, edge] = pane('browsers').findAll('.item-row')
    expect(chrome.get('.browser-name').text()).toBe('Chrome 12 个书签')
    expect(chrome.get('.browser-name').classes()).toContain('found')
    expect(chrome.get('input').element.checked).toBe(true)
    expect(edge.get('.browser-name').text()).toBe('Edge 未检测到')
    expect(edge.get('.browser-name').classes()).toContain('not-found')
    expect(edge.get('input').element.checked).toBe(false)
    expect(edge.get('input').element.disabled).toBe(true)
    expect(summary()).toBe('已选择 1 个项目，预估大小 0 B')
  })

  test('switching tabs keeps every pane, row and selection in the page', async () => {
    installBackend({ browsers: sevenBrowsers, commonDirs: [commonDir('桌面', '1.0 MB', true)] })
    await mountPage()
    const tabs = wrapper.findAll('.tab')
    expect(tabs.map((t) => t.text())).toEqual(['🌐 浏览器', '📂 文件夹', '➕ 自定义'])
    for (const [index, id] of ['folders', 'custom', 'browsers'].entries()) {
      await tabs[[1, 2, 0][index]].trigger('click')
      expect(wrapper.get('.tab.active').text()).toBe(tabs[[1, 2, 0][index]].text())
      for (const other of ['browsers', 'folders', 'custom']) {
        expect(pane(other).isVisible()).toBe(other === id)
      }
      expect(pane('browsers').findAll('.item-row')).toHaveLength(7)
      expect(pane('folders').get('input').element.checked).toBe(true)
      expect(summary()).toBe('已选择 3 个项目，预估大小 1.0 MB')
    }
  })
})

describe('selection and totals', () => {
  const dirs = [commonDir('桌面', '1.5 GB'), commonDir('文档', '未知'), commonDir('下载', '512 B')]

  test.each([
    ['nothing', [], [], 0, '0 B', '🚀 开始备份', true],
    ['only browsers', ['Chrome', 'Firefox'], [], 2, '0 B', '🚀 开始备份 (0 B)', false],
    ['one folder of 1.5 GB', [], ['桌面'], 1, '1.50 GB', '🚀 开始备份 (1.50 GB)', false],
    ['an unknown size', [], ['文档', '下载'], 2, '512 B', '🚀 开始备份 (512 B)', false],
    ['everything', ['Chrome', 'Firefox'], ['桌面', '文档', '下载'], 5, '1.50 GB', '🚀 开始备份 (1.50 GB)', false],
  ])('%s selected', async (_, browsersOn, dirsOn, count, size, buttonText, disabled) => {
    const backend = installBackend({ browsers: [browser('Chrome', true, 1), browser('Firefox', true, 2)], commonDirs: dirs })
    await mountPage()
    backend.setSelected.mockClear()
    for (const row of pane('browsers').findAll('.item-row')) {
      if (!browsersOn.includes(row.get('.browser-name').text().split(' ')[0])) await row.get('input').trigger('change')
    }
    for (const row of pane('folders').findAll('.item-row')) {
      if (dirsOn.includes(row.get('.folder-name').text())) await row.get('input').trigger('change')
    }
    expect(summary()).toBe(`已选择 ${count} 个项目，预估大小 ${size}`)
    expect(wrapper.findAll('.summary-bar strong').map((s) => s.text())).toEqual([String(count), size])
    expect(backupButton().text()).toBe(buttonText)
    expect(backupButton().element.disabled).toBe(disabled)
    const expectedCalls = [
      ...['Chrome', 'Firefox'].filter((b) => !browsersOn.includes(b)).map((b) => ['browser', b, false]),
      ...dirsOn.map((d) => ['common', `/home/u/${d}`, true]),
    ]
    expect(backend.setSelected.mock.calls).toEqual(expectedCalls)
  })

  test('the flags of every list reach the backend as the list arrives, and only changes after that', async () => {
    const dirsAnswer = deferred()
    const backend = installBackend({
      browsers: [browser('Chrome', true, 1), browser('Edge', false)],
      customPaths: [customItem('/data/a.txt', '2.0 KB')],
    })
    backend.App.GetCommonDirs.mockImplementation(() => dirsAnswer.promise)
    await mountPage()
    // A browser that was not found keeps its flag; the run leaves it out anyway.
    expect(backend.setSelected.mock.calls).toEqual([
      ['browser', 'Chrome', true],
      ['browser', 'Edge', true],
    ])
    dirsAnswer.resolve([commonDir('桌面', '1.0 KB'), commonDir('文档', '1.0 KB', true)])
    await flushPromises()
    expect(backend.setSelected.mock.calls.slice(2)).toEqual([
      ['common', '/home/u/桌面', false],
      ['common', '/home/u/文档', true],
      ['custom', '/data/a.txt', true],
    ])

    // A refreshed custom list sends the flags of its new items once; an
    // unchanged refresh sends nothing.
    backend.setSelected.mockClear()
    backend.App.PickFile.mockResolvedValue('/data/b.txt')
    await pane('custom').find('.btn-add').trigger('click')
    await flushPromises()
    expect(backend.setSelected.mock.calls).toEqual([['custom', '/data/b.txt', true]])
    backend.setSelected.mockClear()
    await pane('custom').find('.btn-add').trigger('click')
    await flushPromises()
    expect(alertSpy).toHaveBeenCalledWith('添加文件失败: 该路径已添加')
    await pane('custom').findAll('.btn-remove')[0].trigger('click')
    await flushPromises()
    expect(backend.setSelected).not.toHaveBeenCalled()

    // An answer that disagrees with what the page last sent is sent back, so
    // the backend holds what the page shows.
    await pane('custom').get('input').setValue(false)
    backend.custom[0].selected = true
    backend.App.PickFile.mockResolvedValue('/data/c.txt')
    await pane('custom').find('.btn-add').trigger('click')
    await flushPromises()
    expect(backend.setSelected.mock.calls).toEqual([
      ['custom', '/data/b.txt', false],
      ['custom', '/data/b.txt', true],
      ['custom', '/data/c.txt', true],
    ])
    expect(pane('custom').get('input').element.checked).toBe(true)
  })

  test('each check box change reaches the backend with its kind, key and new state', async () => {
    const backend = installBackend({
      browsers: [browser('Chrome', true, 1)],
      commonDirs: [commonDir('桌面', '1.0 KB')],
      customPaths: [customItem('/data/a.txt', '2.0 KB')],
    })
    await mountPage()
    backend.App.PickFile.mockResolvedValueOnce('/data/b.txt')
    await pane('custom').find('.btn-add').trigger('click')
    await flushPromises()
    backend.setSelected.mockClear()

    const box = (id) => pane(id).get('input')
    await box('browsers').setValue(false)
    await box('folders').setValue(true)
    await box('folders').setValue(false)
    await box('custom').setValue(false)
    await box('browsers').setValue(true)
    expect(backend.setSelected.mock.calls).toEqual([
      ['browser', 'Chrome', false],
      ['common', '/home/u/桌面', true],
      ['common', '/home/u/桌面', false],
      ['custom', '/data/a.txt', false],
      ['browser', 'Chrome', true],
    ])
    // The custom box is bound both ways: its item left the count.
    expect(summary()).toBe('已选择 2 个项目，预估大小 1.0 KB')
  })

  test.each([
    ['missing', undefined],
    ['rejecting', vi.fn(() => Promise.reject('no such item'))],
    ['throwing', vi.fn(() => { throw new Error('bridge down') })],
  ])('a %s selection operation leaves the page working and alerts nothing', async (_, fn) => {
    installBackend({ commonDirs: [commonDir('桌面', '2.0 KB')] })
    window.backend.setSelected = fn
    await mountPage()
    await pane('folders').get('input').setValue(true)
    await flushPromises()
    expect(summary()).toBe('已选择 1 个项目，预估大小 2.0 KB')
    expect(alertSpy).not.toHaveBeenCalled()
    expect(consoleSpy.mock.calls.length > 0).toBe(fn !== undefined)
  })
})

describe('adding custom items', () => {
  const flows = [
    ['file', 0, 'PickFile', '添加文件失败: '],
    ['folder', 1, 'PickFolder', '添加文件夹失败: '],
  ]

  test.each(flows)('a picked %s is added and the list refreshed', async (_, button, picker) => {
    const backend = installBackend()
    backend.App[picker].mockResolvedValue('/data/报告.pdf')
    await mountPage()
    expect(text('.empty-hint')).toBe('点击上方按钮添加文件或文件夹')
    await pane('custom').findAll('.btn-add')[button].trigger('click')
    await flushPromises()
    expect(backend.App.AddCustomPath).toHaveBeenCalledWith('/data/报告.pdf')
    expect(backend.calls().slice(4)).toEqual([picker, 'AddCustomPath', 'GetCustomPaths'])
    const row = pane('custom').get('.custom-row')
    expect(row.get('.folder-name').text()).toBe('报告.pdf')
    expect(row.get('.path-sub').text()).toBe('/data/报告.pdf')
    expect(row.get('.size').text()).toBe('1.0 KB')
    expect(row.get('input').element.checked).toBe(true)
    expect(wrapper.find('.empty-hint').exists()).toBe(false)
    expect(summary()).toBe('已选择 1 个项目，预估大小 1.0 KB')
  })

  test.each(flows)('a cancelled %s picker changes nothing and shows nothing', async (_, button, picker) => {
    const backend = installBackend()
    await mountPage()
    await pane('custom').findAll('.btn-add')[button].trigger('click')
    await flushPromises()
    expect(backend.App[picker]).toHaveBeenCalledTimes(1)
    expect(backend.App.AddCustomPath).not.toHaveBeenCalled()
    // Only the start-up asked for the list.
    expect(backend.App.GetCustomPaths).toHaveBeenCalledTimes(1)
    expect(alertSpy).not.toHaveBeenCalled()
  })

  test.each(
    flows.flatMap(([kind, button, picker, prefix]) =>
      [picker, 'AddCustomPath', 'GetCustomPaths'].map((failing) => [kind, failing, button, picker, prefix]),
    ),
  )('adding a %s: a rejected %s alerts its text and keeps the list', async (_, failing, button, picker, prefix) => {
    const backend = installBackend({ customPaths: [customItem('/data/old.txt', '3.0 KB')] })
    await mountPage()
    // A path that the backend already holds.
    backend.App[picker].mockResolvedValueOnce('/data/old.txt')
    backend.App.AddCustomPath.mockRejectedValueOnce('该路径已添加')
    await pane('custom').findAll('.btn-add')[button].trigger('click')
    await flushPromises()
    expect(alertSpy).toHaveBeenLastCalledWith(`${prefix}该路径已添加`)
    expect(pane('custom').findAll('.path-sub').map((p) => p.text())).toEqual(['/data/old.txt'])

    if (failing !== picker) backend.App[picker].mockResolvedValueOnce('/data/new.txt')
    backend.App[failing].mockRejectedValueOnce('路径不存在')
    await pane('custom').findAll('.btn-add')[button].trigger('click')
    await flushPromises()
    expect(alertSpy).toHaveBeenLastCalledWith(`${prefix}路径不存在`)
    expect(alertSpy).toHaveBeenCalledTimes(2)
    expect(pane('custom').findAll('.path-sub').map((p) => p.text())).toEqual(['/data/old.txt'])
  })
})

describe('removing custom items', () => {
  const three = ['/d/a.txt', '/d/b.txt', '/d/c.txt'].map((p) => customItem(p, '1.0 KB'))

  async function showThree(backend) {
    backend.App.PickFile.mockResolvedValueOnce('/d/c.txt')
    await pane('custom').get('.btn-add').trigger('click')
    await flushPromises()
  }

  test('the first of three rows is removed by position 0 and the list shows what the backend returns', async () => {
    const backend = installBackend({ customPaths: three.slice(0, 2) })
    await mountPage()
    await showThree(backend)
    expect(pane('custom').findAll('.path-sub').map((p) => p.text())).toEqual(['/d/a.txt', '/d/b.txt', '/d/c.txt'])
    await pane('custom').findAll('.btn-remove')[0].trigger('click')
    await flushPromises()
    expect(backend.App.RemoveCustomPath).toHaveBeenCalledWith(0)
    expect(pane('custom').findAll('.path-sub').map((p) => p.text())).toEqual(['/d/b.txt', '/d/c.txt'])
    expect(pane('custom').findAll('.btn-remove').map((b) => b.text())).toEqual(['✕', '✕'])
    await pane('custom').findAll('.btn-remove')[1].trigger('click')
    await flushPromises()
    expect(backend.App.RemoveCustomPath).toHaveBeenLastCalledWith(1)
    expect(pane('custom').findAll('.path-sub').map((p) => p.text())).toEqual(['/d/b.txt'])
  })

  test.each(['RemoveCustomPath', 'GetCustomPaths'])('a rejected %s goes to the console and leaves the rows', async (failing) => {
    const backend = installBackend({ customPaths: three.slice(0, 2) })
    await mountPage()
    await showThree(backend)
    backend.App[failing].mockRejectedValueOnce('gone')
    await pane('custom').findAll('.btn-remove')[2].trigger('click')
    await flushPromises()
    expect(pane('custom').findAll('.custom-row')).toHaveLength(3)
    // Start-up, the add in showThree, and the refresh once a removal went through.
    expect(backend.App.GetCustomPaths).toHaveBeenCalledTimes(failing === 'GetCustomPaths' ? 3 : 2)
    expect(alertSpy).not.toHaveBeenCalled()
    expect(consoleSpy).toHaveBeenCalled()
  })
})

describe('destination', () => {
  test('浏览 fills the folder and chooses the option; a cancel or a failure changes neither', async () => {
    const backend = installBackend({ browsers: [browser('Chrome', true, 1)], drives: [drive('D')] })
    await mountPage()
    const local = () => wrapper.findAll('.drive-option').at(-1)
    const chosen = () => wrapper.get('.drive-option.selected .drive-label').text()
    expect(local().get('.drive-detail').text()).toBe('点击选择...')
    expect(local().get('.btn-browse').text()).toBe('浏览')

    // A cancelled dialog leaves the drive chosen.
    await local().get('.btn-browse').trigger('click')
    await flushPromises()
    expect(chosen()).toBe('D:')

    backend.App.PickDestFolder.mockResolvedValueOnce('/mnt/备份')
    await local().get('.btn-browse').trigger('click')
    await flushPromises()
    expect(local().get('.drive-detail').text()).toBe('/mnt/备份')
    expect(chosen()).toBe('自定义目录')
    expect(local().get('input').element.checked).toBe(true)

    // Back to the drive; a failed dialog neither clears the folder nor chooses it.
    await wrapper.get('.drive-option input[value="D"]').setValue(true)
    backend.App.PickDestFolder.mockRejectedValueOnce('dialog failed')
    await local().get('.btn-browse').trigger('click')
    await flushPromises()
    expect(local().get('.drive-detail').text()).toBe('/mnt/备份')
    expect(chosen()).toBe('D:')
    expect(alertSpy).not.toHaveBeenCalled()

    await local().get('.btn-browse').trigger('click')
    await flushPromises()
    expect(chosen()).toBe('D:')
    await backupButton().trigger('click')
    await flushPromises()
    expect(backend.App.StartBackup).toHaveBeenCalledWith('D:\\Vostrelan')
  })

  test.each([
    ['the first drive', [drive('D'), drive('E')], null, '', 'D:\\Vostrelan'],
    ['another drive', [drive('D'), drive('E')], 'E', '', 'E:\\Vostrelan'],
    ['the picked folder', [drive('D')], 'local', '/home/u/备份', '/home/u/备份'],
    ['the folder that 浏览 picked, with no other choice', [drive('D')], null, '/home/u/备份', '/home/u/备份'],
  ])('a backup to %s', async (_, drives, choose, folder, dest) => {
    const backend = installBackend({ browsers: [browser('Chrome', true, 1)], drives })
    backend.App.PickDestFolder.mockResolvedValue(folder)
    await mountPage()
    if (folder) {
      await wrapper.get('.btn-browse').trigger('click')
      await flushPromises()
    }
    if (choose) await wrapper.get(`.drive-option input[value="${choose}"]`).setValue(true)
    await backupButton().trigger('click')
    await flushPromises()
    expect(backend.App.StartBackup.mock.calls).toEqual([[dest]])
    expect(alertSpy).not.toHaveBeenCalled()
  })

  test.each([
    ['nothing is selected', [], [drive('D')], null, '请至少选择一个备份项'],
    ['the custom directory has no folder', [browser('Chrome', true, 1)], [drive('D')], 'local', '请选择本地备份目录'],
    ['no drive was listed and no option chosen', [browser('Chrome', true, 1)], [], null, '请选择备份目标'],
  ])('a start is refused with an alert when %s', async (_, browsers, drives, choose, message) => {
    const backend = installBackend({ browsers, drives })
    await mountPage()
    if (choose) await wrapper.get(`.drive-option input[value="${choose}"]`).setValue(true)
    // A disabled button takes no clicks; call the handler the way a click would.
    await backupButton().element.removeAttribute('disabled')
    await backupButton().trigger('click')
    await flushPromises()
    expect(alertSpy.mock.calls).toEqual([[message]])
    expect(backend.App.StartBackup).not.toHaveBeenCalled()
    expect(wrapper.find('.progress-section').exists()).toBe(false)
  })
})

describe('backup', () => {
  async function startPending() {
    const answer = deferred()
    const backend = installBackend({ browsers: [browser('Chrome', true, 1)], drives: [drive('C')] })
    backend.App.StartBackup.mockImplementation(() => answer.promise)
    await mountPage()
    expect(wrapper.find('.progress-section').exists()).toBe(false)
    await backupButton().trigger('click')
    await flushPromises()
    return { answer, backend }
  }

  function progressView() {
    const section = wrapper.find('.progress-section')
    if (!section.exists()) return null
    return {
      width: section.get('.progress-bar').element.style.width,
      text: section.get('.progress-text').text(),
      error: section.find('.progress-error').exists() ? section.get('.progress-error').text() : null,
      success: section.find('.progress-success').exists() ? section.get('.progress-success').text() : null,
    }
  }

  const preparing = { width: '0%', text: '准备中...', error: null, success: null }

  test.each([
    [
      'a completed run',
      (a) => a.resolve({ current: '备份完成: Vostrelan_x.zip', percent: 100, total: 0, done: 0, finished: true, error: '' }),
      { width: '100%', text: '备份完成: Vostrelan_x.zip', error: null, success: '✅ 备份完成！' },
    ],
    [
      'a failed run',
      (a) => a.resolve({ current: '', percent: 0, total: 0, done: 0, finished: true, error: '创建目录失败: denied' }),
      { width: '0%', text: '', error: '❌ 创建目录失败: denied', success: null },
    ],
    [
      'a rejected call',
      (a) => a.reject('error parsing arguments: bad'),
      { width: '0%', text: '', error: '❌ error parsing arguments: bad', success: null },
    ],
    [
      'a record above 100 percent',
      (a) => a.resolve({ current: 'x', percent: 250, total: 0, done: 0, finished: false, error: '' }),
      { width: '100%', text: 'x', error: null, success: null },
    ],
  ])('%s', async (_, settle, outcome) => {
    const { answer, backend } = await startPending()
    expect(backupButton().text()).toBe('⏳ 备份中...')
    expect(backupButton().element.disabled).toBe(true)
    expect(progressView()).toEqual(preparing)

    // The page stays usable while the run goes on.
    await wrapper.findAll('.tab')[1].trigger('click')
    expect(wrapper.get('.tab.active').text()).toBe('📂 文件夹')

    settle(answer)
    await flushPromises()
    expect(progressView()).toEqual(outcome)
    expect(backupButton().text()).toBe('🚀 开始备份 (0 B)')
    expect(backupButton().element.disabled).toBe(false)
    expect(backend.App.StartBackup).toHaveBeenCalledTimes(1)

    // A second start first resets the section.
    const again = deferred()
    backend.App.StartBackup.mockImplementation(() => again.promise)
    await backupButton().trigger('click')
    await flushPromises()
    expect(progressView()).toEqual(preparing)
    again.resolve({ current: '', percent: 0, total: 0, done: 0, finished: true, error: 'e' })
    await flushPromises()
    expect(backend.calls().filter((c) => c === 'StartBackup')).toHaveLength(2)
  })
})
