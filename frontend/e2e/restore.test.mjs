// The restore view in Debian's chromium over a stand-in shell with the
// restore's calls: the archive list, a check (whole and damaged), the items
// with their places, original place and another folder, each conflict choice,
// a cancel, an archive without a manifest, and the result with the bookmarks'
// import steps. Screenshots of each stage go to the test artifacts.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { ARTIFACTS, installBackend, overflowReport, useServedPage } from './support.mjs'

const served = useServedPage()

// Runs inside the page after installBackend: the restore's calls, each answer
// after a few milliseconds, the check and the restore with statuses on the
// run's channel, and what the page asked recorded in window.__restores.
function installRestore() {
  const answer = (value) => new Promise((resolve) => setTimeout(() => resolve(structuredClone(value)), 5))
  const listeners = new Set()
  const subscribe = window.backend.onRunStatus
  window.backend.onRunStatus = (fn) => {
    listeners.add(fn)
    const off = subscribe(fn)
    return () => {
      listeners.delete(fn)
      off()
    }
  }
  const emit = (status) => {
    for (const fn of listeners) fn({ current: '', percent: 0, bytesDone: 0, bytesTotal: 0, finished: false, error: '', leftOut: [], archivePath: '', ...status })
  }
  const ours = {
    path: 'E:\\Vostrelan\\Vostrelan_2026-12-01_1030.zip', name: 'Vostrelan_2026-12-01_1030.zip', bytes: 631242752,
    size: '602.0 MB', modified: 1764585000, time: '2026-12-01 10:30', manifest: true, computer: '张三的电脑',
    browsers: 2, folders: 2, files: 1873, error: '',
  }
  const damaged = { ...ours, path: 'E:\\Vostrelan\\Vostrelan_2026-11-20_0900.zip', name: 'Vostrelan_2026-11-20_0900.zip', time: '2026-11-20 09:00', size: '598.3 MB' }
  const foreign = { ...ours, path: 'F:\\Vostrelan\\Vostrelan_旧电脑.zip', name: 'Vostrelan_旧电脑.zip', time: '2025-03-02 18:12', manifest: false, computer: '', browsers: 0, folders: 1, files: 12, size: '3.1 MB' }
  const item = (fields) => ({ browser: '', bookmarks: 0, key: '', path: '', files: 1, bytes: 40960, size: '40.0 KB', target: '', problem: '', ...fields })
  const items = [
    item({ top: 'Chrome 书签', kind: 'browser', browser: 'Chrome', bookmarks: 1284, missing: 37, target: 'C:\\Users\\张三\\Desktop\\Chrome 书签 2026-12-01.html' }),
    item({ top: 'Firefox 书签', kind: 'browser', browser: 'Firefox', bookmarks: 512, missing: 0, target: 'C:\\Users\\张三\\Desktop\\Firefox 书签 2026-12-01.html' }),
    item({ top: '文档', kind: 'common', key: 'Documents', path: 'C:\\Users\\张三\\Documents', files: 1840, bytes: 524288000, size: '500.0 MB', target: 'C:\\Users\\张三\\Documents' }),
    item({ top: '项目资料', kind: 'folder', path: 'D:\\工作\\项目资料', files: 31, bytes: 106954752, size: '102.0 MB', problem: '原位置的上级文件夹不存在: D:\\工作' }),
  ]
  window.__restores = []
  window.__openedFolders = []
  let stop = null
  const TOTAL = 524288000 + 40960 * 2
  Object.assign(window.backend, {
    listArchives: () => answer([ours, damaged, foreign]),
    checkArchive: (path) =>
      new Promise((resolve) => {
        let tick = 0
        const timer = setInterval(() => {
          tick += 1
          emit({ kind: 'check', current: '检查中', percent: tick * 10, bytesDone: tick, bytesTotal: 10 })
          if (tick < 10) return
          clearInterval(timer)
          const bad = path === damaged.path ? [{ name: '文档/年度报告.docx', reason: '内容与校验值 (CRC-32) 不符' }] : []
          resolve({ entries: 1877, bytes: TOTAL, damaged: bad, error: '' })
        }, 30)
      }),
    describeArchive: (path) =>
      path === foreign.path
        ? answer({ path, name: foreign.name, error: '', manifest: null, items: [item({ top: '照片', kind: 'unknown', files: 12, size: '3.1 MB', problem: '备份中没有原位置的记录，请选择其他文件夹。' })] })
        : answer({ path, name: ours.name, error: '', manifest: { time: ours.time, computer: ours.computer, user: '张三', system: 'Windows 10', program: '1.0.0' }, items }),
    countExistingFiles: () => answer(1840),
    pickArchive: () => answer(''),
    pickRestoreFolder: () => answer('E:\\恢复的文件'),
    openFolder: (path) => {
      window.__openedFolders.push(path)
      return answer(null)
    },
    cancelRestore: () => {
      stop?.()
      return answer(null)
    },
    startRestore: (path, folder, names, conflict) =>
      new Promise((resolve) => {
        window.__restores.push({ path, folder, names, conflict })
        let tick = 0
        window.__restorePaused = false
        const finish = (result) => {
          clearInterval(timer)
          emit({ kind: 'restore', finished: true, percent: 100, error: result.error })
          setTimeout(() => resolve(result), 10)
        }
        const timer = setInterval(() => {
          if (window.__restorePaused) return
          tick += 1
          emit({ kind: 'restore', current: `[${Math.min(names.length, 1 + Math.floor(tick / 5))}/${names.length}] ${names[Math.min(names.length - 1, Math.floor(tick / 5))]}`, percent: tick * 5, bytesDone: (TOTAL * tick) / 20, bytesTotal: TOTAL })
          if (tick === 12 && window.__pauseRestore) window.__restorePaused = true
          if (tick < 20) return
          const bookmarks = folder
            ? []
            : names.filter((n) => n.endsWith('书签')).map((n) => ({ browser: n.split(' ')[0], file: `C:\\Users\\张三\\Desktop\\${n} 2026-12-01.html`, folder: 'C:\\Users\\张三\\Desktop', hint: '' }))
          const notRestored = conflict === 'skip' ? [] : [{ path: '文档/临时/锁定.tmp', reason: '文件被占用，无法替换' }]
          finish({ files: 1873, folders: 12, identical: 0, skipped: 0, bytes: TOTAL, notRestored: conflict === 'replace' ? notRestored : [], error: '', cancelled: false, bookmarks })
        }, 25)
        stop = () => finish({ files: 212, folders: 3, identical: 0, skipped: 0, bytes: 1, notRestored: [], error: '恢复已取消，正在写入的文件已删除。', cancelled: true, bookmarks: [] })
      }),
  })
}

const shot = (page, name) => page.screenshot({ path: join(ARTIFACTS, `restore-${name}.png`) })
const fitting = { rootFits: true, outside: [], spilling: [] }

for (const [width, height] of [
  [1100, 720],
  [900, 600],
]) {
  describe(`the restore view at ${width}×${height}`, () => {
    let page
    const errors = []
    const size = `${width}x${height}`

    before(async () => {
      page = await served.browser.context.newPage()
      await page.setViewportSize({ width, height })
      page.on('pageerror', (err) => errors.push(String(err)))
      await page.addInitScript(installBackend, { liveRun: true })
      await page.addInitScript(installRestore)
      await page.goto(served.server.origin + '/')
      await page.locator('.drive-option').nth(10).waitFor()
      await page.getByRole('tab', { name: '恢复' }).click()
      await page.locator('.archive-row').nth(2).waitFor()
    })

    after(async () => {
      await page?.close()
    })

    const backToList = async () => {
      await page.getByRole('button', { name: '← 返回' }).click()
      await page.locator('.archive-row').nth(2).waitFor()
    }

    test('the archives, newest first, and a check of each: whole, then damaged with its entry', async () => {
      const rows = page.locator('.archive-row')
      assert.deepEqual(await rows.locator('.archive-time').allTextContents(), ['2026-12-01 10:30', '2026-11-20 09:00', '2025-03-02 18:12'])
      assert.match(await rows.nth(0).textContent(), /2 个浏览器 · 2 个文件夹 · 1873 个文件/)
      await shot(page, `list-${size}`)
      await rows.nth(0).getByRole('button', { name: '检查' }).click()
      await rows.nth(0).getByText('✅ 备份完好').waitFor()
      await rows.nth(1).getByRole('button', { name: '检查' }).click()
      await rows.nth(1).getByText('❌ 备份已损坏').waitFor()
      assert.match(await rows.nth(1).textContent(), /文档\/年度报告\.docx.*CRC-32/)
      await shot(page, `checked-${size}`)
    })

    test('restoring to the original places: checked first, items with their places, one unticked; the live bar, then the result and the import steps', async () => {
      await page.locator('.archive-row').nth(0).getByRole('button', { name: '恢复...' }).click()
      await page.locator('.restore-item').nth(3).waitFor()
      assert.ok(await page.getByText('✅ 备份完好').isVisible())
      const items = page.locator('.restore-item')
      assert.match(await items.nth(2).textContent(), /→ C:\\Users\\张三\\Documents/)
      assert.equal(await items.nth(0).locator('.item-missing').textContent(), '当前浏览器中缺少 37 个书签')
      assert.equal(await items.nth(1).locator('.item-missing').textContent(), '当前浏览器中已有这些书签')
      assert.match(await items.nth(3).textContent(), /原位置的上级文件夹不存在/)
      assert.equal(await items.nth(3).locator('input').isChecked(), false)
      assert.equal(await items.nth(3).locator('input').isDisabled(), true)
      assert.equal(await page.locator('.btn-restore').textContent(), '开始恢复 (500.1 MB)')
      assert.deepEqual(await page.evaluate(overflowReport, '.restore-view .right-panel'), fitting)
      await shot(page, `items-${size}`)

      await page.evaluate(() => (window.__pauseRestore = true))
      await page.locator('.btn-restore').click()
      await page.waitForFunction(() => window.__restorePaused === true)
      assert.match(await page.locator('.restore-view .progress-text').textContent(), /^\[3\/3\] 文档$/)
      assert.match(await page.locator('.restore-view .progress-detail').textContent(), /MB \/ 500\.1 MB/)
      assert.equal(await page.locator('.restore-view .btn-cancel').textContent(), '取消恢复')
      await shot(page, `running-${size}`)
      await page.evaluate(() => {
        window.__pauseRestore = false
        window.__restorePaused = false
      })
      await page.locator('.restore-view .progress-success').waitFor()
      assert.equal(await page.locator('.restore-view .progress-success').textContent(), '✅ 恢复完成: 1873 个文件')
      const restore = (await page.evaluate(() => window.__restores)).at(-1)
      assert.deepEqual(restore, { path: 'E:\\Vostrelan\\Vostrelan_2026-12-01_1030.zip', folder: '', names: ['Chrome 书签', 'Firefox 书签', '文档'], conflict: 'keep' })
      const files = page.locator('.bookmark-file')
      assert.equal(await files.count(), 2)
      assert.match(await files.nth(0).textContent(), /Chrome 书签 2026-12-01\.html.*书签 HTML 文件.*重复/)
      assert.match(await files.nth(1).textContent(), /从 HTML 文件导入书签/)
      await files.nth(1).getByRole('button', { name: '📂 打开所在文件夹' }).click()
      await page.waitForFunction(() => window.__openedFolders.length === 1)
      assert.deepEqual(await page.evaluate(() => window.__openedFolders), ['C:\\Users\\张三\\Desktop\\Firefox 书签 2026-12-01.html'])
      await shot(page, `result-${size}`)
    })

    test('replace asks once, naming how many files; the left-out list shows; skip and another folder', async () => {
      await page.locator('input[name=conflict][value=replace]').check()
      let asked = ''
      page.once('dialog', (dialog) => {
        asked = dialog.message()
        dialog.accept()
      })
      await page.locator('.btn-restore').click()
      await page.locator('.restore-view .progress-warning').waitFor()
      assert.match(asked, /将替换 1840 个已有文件/)
      assert.equal(await page.locator('.restore-view .progress-warning').textContent(), '⚠️ 恢复完成，1 项未恢复')
      await page.locator('.restore-view .progress-warning').click()
      assert.match(await page.locator('.restore-view .left-out-list').textContent(), /锁定\.tmp.*文件被占用/)
      await shot(page, `left-out-${size}`)

      await page.locator('.restore-view .right-panel .btn-browse').click()
      await page.getByText('E:\\恢复的文件', { exact: true }).waitFor()
      assert.match(await page.locator('.restore-item').nth(3).textContent(), /→ E:\\恢复的文件\\项目资料/)
      assert.equal(await page.locator('.restore-item').nth(3).locator('input').isChecked(), true)
      await page.locator('input[name=conflict][value=skip]').check()
      await page.locator('.btn-restore').click()
      await page.locator('.restore-view .progress-success').waitFor()
      const restore = (await page.evaluate(() => window.__restores)).at(-1)
      assert.deepEqual(restore.folder, 'E:\\恢复的文件')
      assert.deepEqual(restore.names, ['Chrome 书签', 'Firefox 书签', '文档', '项目资料'])
      assert.equal(restore.conflict, 'skip')
      await backToList()
    })

    test('a cancelled restore says so and offers to start again', async () => {
      await page.locator('.archive-row').nth(0).getByRole('button', { name: '恢复...' }).click()
      await page.locator('.restore-item').nth(3).waitFor()
      await page.evaluate(() => (window.__pauseRestore = true))
      await page.locator('.btn-restore').click()
      await page.waitForFunction(() => window.__restorePaused === true)
      await page.locator('.restore-view .btn-cancel').click()
      await page.locator('.restore-view .progress-error').waitFor()
      assert.equal(await page.locator('.restore-view .progress-error').textContent(), '❌ 恢复已取消，正在写入的文件已删除。')
      assert.ok(await page.locator('.btn-restore').isEnabled())
      await page.evaluate(() => (window.__pauseRestore = false))
      await backToList()
    })

    test('a damaged archive still lists its items and says the damaged entries stay out', async () => {
      await page.locator('.archive-row').nth(1).getByRole('button', { name: '恢复...' }).click()
      await page.locator('.restore-item').nth(3).waitFor()
      assert.match(await page.locator('[data-view=items] .check-bad').textContent(), /备份已损坏，损坏的条目不会恢复.*年度报告\.docx/)
      await backToList()
    })

    test('an archive without a manifest goes only to a chosen folder', async () => {
      await page.locator('.archive-row').nth(2).getByRole('button', { name: '恢复...' }).click()
      await page.locator('.restore-item').first().waitFor()
      assert.equal(await page.locator('input[name=restore-to][value=true]').isDisabled(), true)
      assert.ok(await page.getByText('只能恢复到其他文件夹').isVisible())
      assert.equal(await page.locator('.btn-restore').isDisabled(), false)
      await page.locator('.restore-view .right-panel .btn-browse').click()
      await page.getByText('→ E:\\恢复的文件\\照片').waitFor()
      await shot(page, `no-manifest-${size}`)
      await backToList()
      assert.deepEqual(errors, [])
    })
  })
}
