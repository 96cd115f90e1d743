import { afterEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import App from '../../src/App.vue'
import { commonDir, deferred, drive, installBackend } from './mock-backend.js'

let wrapper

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

const option = () => wrapper.find('.cloud-option')

describe('files that are only in the cloud', () => {
  test('are left out until the user ticks the option, which the backend hears each time', async () => {
    const backend = installBackend({ commonDirs: [commonDir('文档', '1.0 KB')], drives: [drive('D')], cloudFiles: true })
    await mountPage()
    const set = window.backend.setIncludeCloudFiles
    // Whatever the backend kept from before a reload, the page's own choice holds: off.
    expect(set.mock.calls).toEqual([[false]])
    expect(option().text()).toBe('包括仅在云端的文件 (备份时会下载它们)')
    expect(option().get('input').element.checked).toBe(false)

    await option().get('input').setValue(true)
    await flushPromises()
    await option().get('input').setValue(false)
    await flushPromises()
    expect(set.mock.calls).toEqual([[false], [true], [false]])
    expect(backend.App.StartBackup).not.toHaveBeenCalled()
  })

  test('the option cannot change while a run works', async () => {
    const run = deferred()
    const backend = installBackend({ commonDirs: [commonDir('文档', '1.0 KB', true)], drives: [drive('D')], cloudFiles: true })
    backend.App.StartBackup.mockImplementation(() => run.promise)
    await mountPage()
    await wrapper.get('.btn-backup').trigger('click')
    await flushPromises()
    expect(option().get('input').element.disabled).toBe(true)
    run.resolve({ current: '备份完成: a.zip', percent: 100, total: 0, done: 0, finished: true, error: '' })
    await flushPromises()
    expect(option().get('input').element.disabled).toBe(false)
  })

  test('a shell without the channel shows no option and is never asked', async () => {
    installBackend({ commonDirs: [commonDir('文档', '1.0 KB')] })
    await mountPage()
    expect(option().exists()).toBe(false)
  })

  test('a refused change is reported, not thrown', async () => {
    const consoleSpy = vi.spyOn(console, 'error').mockImplementation(() => {})
    installBackend({ cloudFiles: true })
    window.backend.setIncludeCloudFiles.mockRejectedValue('error parsing arguments: x')
    await mountPage()
    expect(consoleSpy).toHaveBeenCalledWith('setting whether cloud files are read failed:', 'error parsing arguments: x')
  })
})
