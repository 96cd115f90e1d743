// A backup run in Debian's chromium over a shell that sends live statuses:
// the moving section, the left-out list and 取消备份, at the window's initial
// and minimum sizes.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { ARTIFACTS, installBackend, overflowReport, useServedPage } from './support.mjs'

const served = useServedPage()

// Records the bar's width on every frame, so that a step back between two
// statuses cannot hide.
function recordBarWidths() {
  window.__widths = []
  const sample = () => {
    const bar = document.querySelector('.progress-bar')
    if (bar) window.__widths.push(parseFloat(bar.style.width))
    requestAnimationFrame(sample)
  }
  sample()
}

const nonDecreasing = (values) => values.every((v, i) => i === 0 || v >= values[i - 1])
const fitting = { rootFits: true, outside: [], spilling: [] }

for (const [width, height] of [
  [1100, 720],
  [900, 600],
]) {
  describe(`a run at ${width}×${height}`, () => {
    let page
    const errors = []

    before(async () => {
      page = await served.browser.context.newPage()
      await page.setViewportSize({ width, height })
      page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()))
      page.on('pageerror', (err) => errors.push(String(err)))
      await page.addInitScript(installBackend, { liveRun: true })
      await page.goto(served.server.origin + '/')
      await page.locator('.drive-option').nth(10).waitFor()
      await page.evaluate(recordBarWidths)
    })

    after(async () => {
      await page?.close()
    })

    test('while it works: the bar moves, the current item and the bytes with speed and time left show, 取消备份 takes the start button\'s place', async () => {
      await page.locator('.btn-backup').click()
      await page.waitForFunction(() => window.__runPaused === true)
      const detail = page.locator('.progress-detail')
      await page.waitForFunction(() => /MB\/s/.test(document.querySelector('.progress-detail')?.textContent))
      assert.match(await detail.textContent(), /^\d+\.\d MB \/ 600\.0 MB · \d+\.\d MB\/s · 剩余 \d+ 秒$/)
      assert.match(await page.locator('.progress-text').textContent(), /^\[[4-6]\/7\] \S+/)
      assert.equal(await page.locator('.btn-backup').count(), 0)
      assert.equal(await page.locator('.btn-cancel').textContent(), '取消备份')
      assert.ok(await page.locator('.btn-cancel').isEnabled())

      const widths = await page.evaluate(() => window.__widths)
      assert.ok(nonDecreasing(widths), widths.join(' '))
      assert.ok(new Set(widths).size >= 10, `the bar took ${new Set(widths).size} widths`)
      assert.deepEqual(await page.evaluate(overflowReport), fitting)

      await page.waitForTimeout(400) // the bar's width animates over 0.3 s
      await page.screenshot({ path: join(ARTIFACTS, `run-live-${width}x${height}.png`) })
    })

    test('after it: the left-out summary replaces the success line and its list unfolds inside the panel', async () => {
      await page.evaluate(() => window.__resumeRun())
      const summary = page.locator('.left-out summary')
      await summary.waitFor()
      assert.equal(await summary.textContent(), '⚠️ 备份完成，8 项未备份')
      assert.equal(await page.locator('.progress-success').count(), 0)
      assert.equal(await page.locator('.progress-detail').count(), 0)
      assert.equal(await page.locator('.progress-text').textContent(), '备份完成: Vostrelan_20240615_142233.zip')
      assert.equal(await page.locator('.btn-backup').textContent(), '🚀 开始备份 (0 B)')
      const widths = await page.evaluate(() => window.__widths)
      assert.ok(nonDecreasing(widths), widths.join(' '))
      assert.equal(widths.at(-1), 100)

      assert.equal(await page.locator('.left-out-list').isVisible(), false)
      await summary.click()
      await page.locator('.left-out-list').waitFor()
      const rows = await page.evaluate(() =>
        [...document.querySelectorAll('.left-out-row')].map((row) => {
          const cell = (el) => {
            const cut = el.scrollWidth > el.clientWidth
            const style = getComputedStyle(el)
            return cut && !(style.textOverflow === 'ellipsis' && el.title === el.textContent) ? 'overflowing' : cut ? 'cut' : 'whole'
          }
          const box = row.getBoundingClientRect()
          return { path: cell(row.querySelector('.left-out-path')), reason: cell(row.querySelector('.left-out-reason')), oneLine: box.height < 30 }
        }),
      )
      assert.equal(rows.length, 8)
      assert.ok(rows.every((r) => r.path !== 'overflowing' && r.reason !== 'overflowing' && r.oneLine), JSON.stringify(rows))
      // The long paths and the long reason end in an ellipsis; short ones show whole.
      assert.deepEqual(rows.map((r) => r.path), ['cut', 'whole', 'cut', 'whole', 'whole', 'whole', 'whole', 'whole'])
      assert.equal(rows[4].reason, 'cut')
      const list = await page.evaluate(() => {
        const el = document.querySelector('.left-out-list')
        return { scrolls: el.scrollHeight > el.clientHeight, drives: document.querySelector('.drive-list').clientHeight }
      })
      assert.equal(list.scrolls, true)
      // The drive list gave way, but still shows two drives.
      assert.ok(list.drives >= 112, `the drive list kept ${list.drives}px`)
      assert.deepEqual(await page.evaluate(overflowReport), fitting)
      await page.screenshot({ path: join(ARTIFACTS, `run-left-out-${width}x${height}.png`) })
    })

    test('取消备份 stops the next run and shows 备份已取消 in its error line', async () => {
      await page.locator('.btn-backup').click()
      await page.waitForFunction(() => window.__runPaused === true)
      assert.equal(await page.locator('.left-out').count(), 0)
      await page.locator('.btn-cancel').click()
      await page.locator('.progress-error').waitFor()
      assert.equal(await page.locator('.progress-error').textContent(), '❌ 备份已取消')
      assert.equal(await page.locator('.progress-success').count(), 0)
      assert.equal(await page.locator('.left-out').count(), 0)
      assert.equal(await page.locator('.btn-cancel').count(), 0)
      assert.equal(await page.locator('.btn-backup').textContent(), '🚀 开始备份 (0 B)')
      assert.deepEqual(await page.evaluate(overflowReport), fitting)
    })

    test('no console errors', () => {
      assert.deepEqual(errors, [])
    })
  })
}

describe('a page that starts while a run works (after a reload)', () => {
  let page
  const errors = []

  before(async () => {
    page = await served.browser.context.newPage()
    await page.setViewportSize({ width: 1100, height: 720 })
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()))
    page.on('pageerror', (err) => errors.push(String(err)))
    await page.addInitScript(installBackend, { liveRun: true, runUnderWay: true })
    await page.goto(served.server.origin + '/')
  })

  after(async () => {
    await page?.close()
  })

  test('shows the run with its cancel, follows its statuses and ends with its result and every row', async () => {
    await page.locator('.btn-cancel').waitFor()
    assert.equal(await page.locator('.btn-backup').count(), 0)
    assert.match(await page.locator('.progress-text').textContent(), /^\[[5-6]\/7\] /)
    await page.locator('.progress-warning').waitFor({ timeout: 20000 })
    assert.equal(await page.locator('.progress-warning').textContent(), '⚠️ 备份完成，8 项未备份')
    assert.equal(await page.locator('.progress-text').textContent(), '备份完成: Vostrelan_20240615_142233.zip')
    await page.locator('.progress-warning').click()
    const reasons = await page.locator('.left-out-reason').allTextContents()
    assert.deepEqual(reasons, ['文件被占用', '拒绝访问', '路径过长', '文件在备份时被删除', '读取失败: 设备未就绪，请检查外接硬盘是否已连接', '拒绝访问', '文件被占用', '文件被占用'])
    assert.ok(await page.locator('.btn-backup').isEnabled())
    assert.deepEqual(errors, [])
  })
})

describe('a run that keeps the last two archives and cannot remove one', () => {
  let page
  const errors = []

  before(async () => {
    page = await served.browser.context.newPage()
    await page.setViewportSize({ width: 900, height: 600 })
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()))
    page.on('pageerror', (err) => errors.push(String(err)))
    await page.addInitScript(installBackend, { liveRun: true, settings: { keepLast: 2 } })
    await page.goto(served.server.origin + '/')
    await page.locator('.drive-option').nth(10).waitFor()
  })

  after(async () => {
    await page?.close()
  })

  test('names the archives it removed and, with the reason, the one that stays, inside the panel', async () => {
    await page.locator('.btn-backup').click()
    await page.waitForFunction(() => window.__runPaused === true)
    assert.equal(await page.locator('.progress-removed, .progress-unremoved').count(), 0)
    await page.evaluate(() => window.__resumeRun())
    await page.locator('.progress-unremoved').waitFor()
    assert.equal((await page.locator('.progress-removed').textContent()).trim(), '已删除旧备份: Vostrelan_2024-06-11_2100.zip, Vostrelan_2024-06-13_2100.zip')
    const unremoved = page.locator('.progress-unremoved')
    assert.equal((await unremoved.textContent()).trim(), '未能删除旧备份: Vostrelan_2024-06-12_2100.zip: 另一个程序正在使用此文件，进程无法访问。')
    assert.equal(await unremoved.getAttribute('title'), 'E:\\备份\\Vostrelan_2024-06-12_2100.zip: 另一个程序正在使用此文件，进程无法访问。')
    const line = await unremoved.evaluate((el) => ({ cut: el.scrollWidth > el.clientWidth, ellipsis: getComputedStyle(el).textOverflow, oneLine: el.getBoundingClientRect().height < 20 }))
    assert.deepEqual(line, { cut: true, ellipsis: 'ellipsis', oneLine: true })
    // Below the unfolded left-out list too, with the two options above the start button; the
    // drive list gives way down to two drives and stays inside its section.
    await page.locator('.left-out summary').click()
    await page.locator('.left-out-list').waitFor()
    assert.deepEqual(await page.evaluate(overflowReport), fitting)
    const drives = await page.evaluate(() => {
      const list = document.querySelector('.drive-list').getBoundingClientRect()
      const section = document.querySelector('.dest-section').getBoundingClientRect()
      return { height: list.height, inside: list.bottom <= section.bottom + 1 }
    })
    assert.ok(drives.height >= 112 && drives.inside, JSON.stringify(drives))
    await page.screenshot({ path: join(ARTIFACTS, 'run-unremoved-900x600.png') })
    assert.deepEqual(errors, [])
  })
})
