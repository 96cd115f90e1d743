// The built page in Debian's chromium, with a stand-in backend, at the
// window's initial and minimum sizes.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { ARTIFACTS, installBackend, useServedPage } from './support.mjs'

const served = useServedPage()

// Opens the page, fills the custom pane through its own add flow and leaves
// it showing, so that both the pane and the drive list hold more than fits.
async function openPage(width, height) {
  const page = await served.browser.context.newPage()
  await page.setViewportSize({ width, height })
  const errors = []
  const offLoopback = []
  page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()))
  page.on('pageerror', (err) => errors.push(String(err)))
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url())
    if (url.hostname === '127.0.0.1') return route.continue()
    offLoopback.push(url.href)
    return route.abort()
  })
  page.on('request', (req) => {
    const url = new URL(req.url())
    if (url.protocol !== 'data:' && url.hostname !== '127.0.0.1') offLoopback.push(url.href)
  })
  await page.addInitScript(installBackend)
  await page.goto(served.server.origin + '/')
  await page.locator('.drive-option').nth(10).waitFor()
  await page.locator('.tab', { hasText: '自定义' }).click()
  for (let i = 0; i < 12; i += 1) {
    const rows = page.locator('.custom-row')
    await page.locator('.btn-add').nth(i % 2).click()
    await rows.nth(i).waitFor()
  }
  return { page, errors, offLoopback }
}

for (const [width, height] of [
  [1100, 720],
  [900, 600],
]) {
  describe(`the page at ${width}×${height}`, () => {
    let view

    before(async () => {
      served.server.requested.length = 0
      view = await openPage(width, height)
    })

    after(async () => {
      await view?.page.close()
    })

    test('shows the lists that the backend delivered, with its texts', async () => {
      const { page } = view
      assert.equal(await page.title(), 'Vostrelan')
      assert.deepEqual(await page.locator('.tab').allTextContents(), ['🌐 浏览器', '📂 文件夹', '➕ 自定义'])
      assert.equal(await page.locator('.tab-content').nth(0).locator('.item-row').count(), 7)
      assert.equal(await page.locator('.tab-content').nth(1).locator('.item-row').count(), 6)
      assert.equal(await page.locator('.custom-row').count(), 12)
      assert.equal(await page.locator('.drive-option.selected .drive-label').textContent(), 'C: (系统盘)')
      const summary = (await page.locator('.summary-bar').textContent()).replace(/\s+/g, ' ').trim()
      // Four found browsers and twelve custom items of 2.3 MB each.
      assert.equal(summary, '已选择 16 个项目，预估大小 27.6 MB')
    })

    test('the document never scrolls; only the visible pane and the drive list do', async () => {
      const { page } = view
      const layout = await page.evaluate(() => {
        window.scrollTo(0, 10000)
        const scrollers = []
        for (const el of document.querySelectorAll('*')) {
          const style = getComputedStyle(el)
          const scrolls = ['auto', 'scroll'].includes(style.overflowY) || ['auto', 'scroll'].includes(style.overflowX)
          if (scrolls && (el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth)) {
            scrollers.push(el.className + (el.dataset.tab ? `:${el.dataset.tab}` : ''))
          }
        }
        const root = document.scrollingElement
        return {
          bodyOverflow: getComputedStyle(document.body).overflow,
          scrollY: window.scrollY,
          rootFits: root.scrollHeight <= root.clientHeight && root.scrollWidth <= root.clientWidth,
          scrollers,
          driveListHeight: document.querySelector('.drive-list').clientHeight,
        }
      })
      assert.equal(layout.bodyOverflow, 'hidden')
      assert.equal(layout.scrollY, 0)
      assert.equal(layout.rootFits, true)
      assert.deepEqual(layout.scrollers, ['tab-content:custom', 'drive-list'])
      assert.equal(layout.driveListHeight, 300)

      // A wheel over the pane scrolls the pane, never the document.
      await page.locator('.custom-row').first().hover()
      await page.mouse.wheel(0, 400)
      await page.waitForFunction(() => document.querySelector('[data-tab="custom"]').scrollTop > 0)
      assert.equal(await page.evaluate(() => window.scrollY), 0)
    })

    test('the option for files only in the cloud shows above the summary bar, off', async () => {
      const { page } = view
      const option = page.locator('.cloud-option')
      assert.equal((await option.textContent()).trim(), '包括仅在云端的文件 (备份时会下载它们)')
      assert.equal(await option.locator('input').isChecked(), false)
      assert.equal(await page.evaluate(() => window.__cloudFiles), false)
      const box = await option.boundingBox()
      const summary = await page.locator('.summary-bar').boundingBox()
      assert.ok(Math.abs(box.y + box.height - summary.y) <= 1, `option ends at ${box.y + box.height}, summary at ${summary.y}`)
    })

    test('header, tab bar and summary bar stay in view; the start section sits at the bottom', async () => {
      const { page } = view
      const box = (selector) => page.locator(selector).first().boundingBox()
      const header = await box('.app-header')
      const tabs = await box('.tabs')
      const summary = await box('.summary-bar')
      const left = await box('.left-panel')
      const right = await box('.right-panel')
      const start = await box('.backup-section')
      assert.equal(header.y, 0)
      assert.ok(tabs.y >= header.y + header.height - 1)
      assert.ok(Math.abs(summary.y + summary.height - height) <= 1, `summary bar ends at ${summary.y + summary.height}`)
      assert.ok(Math.abs(left.width - width * 0.55) <= 1)
      assert.ok(Math.abs(right.x - left.width) <= 1)
      // The start section's bottom margin (16) and the panel's padding (20),
      // unless the window is too low for the drive list and the button together.
      const gap = right.y + right.height - (start.y + start.height)
      const drives = await box('.drive-list')
      if (drives.y + drives.height + 16 + start.height + 36 <= right.y + right.height) {
        assert.ok(Math.abs(gap - 36) <= 1, `start section ends ${gap}px above the panel's bottom`)
      }
    })

    test('long names and paths stay on one line and end in an ellipsis, sizes stay whole', async () => {
      const rows = await view.page.evaluate(() =>
        [...document.querySelectorAll('.custom-row')].map((row) => {
          const fit = (el) => {
            const style = getComputedStyle(el)
            if (el.scrollWidth <= el.clientWidth) return 'whole'
            return style.textOverflow === 'ellipsis' && style.whiteSpace === 'nowrap' && style.overflow === 'hidden'
              ? (el.clientWidth > 40 ? 'cut' : 'squeezed')
              : 'overflowing'
          }
          const size = row.querySelector('.size')
          const sizeBox = size.getBoundingClientRect()
          const rowBox = row.getBoundingClientRect()
          return {
            name: fit(row.querySelector('.folder-name')),
            path: fit(row.querySelector('.path-sub')),
            size: fit(size),
            sizeInside: sizeBox.right <= rowBox.right && sizeBox.left >= rowBox.left,
            oneLine: rowBox.height < 50,
          }
        }),
      )
      // A short file name leaves room for its long path; a long folder name
      // takes the row and leaves its path no room at all.
      const expected = (index) =>
        index % 2 === 0
          ? { name: 'whole', path: 'cut', size: 'whole', sizeInside: true, oneLine: true }
          : { name: 'cut', path: 'squeezed', size: 'whole', sizeInside: true, oneLine: true }
      assert.deepEqual(rows, rows.map((_, index) => expected(index)))
    })

    test('Chinese text is drawn with a CJK font', async () => {
      const { page } = view
      const cdp = await served.browser.context.newCDPSession(page)
      await cdp.send('DOM.enable')
      await cdp.send('CSS.enable')
      const { root } = await cdp.send('DOM.getDocument')
      for (const selector of ['.summary-bar', '.drive-option.selected .drive-label']) {
        const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector })
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
        const cjk = fonts.filter((f) => /CJK|Hei|Song|Han|WenQuanYi|Fallback/i.test(f.familyName))
        assert.ok(cjk.some((f) => f.glyphCount > 0), `${selector} drawn with ${JSON.stringify(fonts)}`)
      }
      await cdp.detach()
    })

    test('a backup shows its outcome; a screenshot is kept', async () => {
      const { page } = view
      await page.locator('.btn-backup').click()
      await page.locator('.progress-success').waitFor()
      assert.equal(await page.locator('.progress-text').textContent(), '备份完成: Vostrelan_20240615_142233.zip')
      assert.equal(await page.locator('.btn-backup').textContent(), '🚀 开始备份 (27.6 MB)')
      // The page sent each flag as its list arrived: seven browsers, six
      // folders, the custom items as the list grew.
      const sent = await page.evaluate(() => window.__selections)
      assert.equal(sent.filter(([kind]) => kind === 'browser').length, 7)
      assert.equal(sent.filter(([kind, , on]) => kind === 'common' && !on).length, 6)
      assert.equal(new Set(sent.filter(([kind]) => kind === 'custom').map(([, key]) => key)).size, 12)
      await page.waitForTimeout(400) // the bar's width animates over 0.3 s
      await page.screenshot({ path: join(ARTIFACTS, `page-${width}x${height}.png`) })
    })

    test('no console errors', () => {
      assert.deepEqual(view.errors, [])
    })

    test('no request leaves loopback, and none goes beyond the page and its two assets', () => {
      assert.deepEqual(view.offLoopback, [])
      const paths = [...new Set(served.server.requested)]
      assert.equal(paths.length, 3, paths.join(' '))
      assert.ok(paths.includes('/'), paths.join(' '))
      assert.equal(paths.filter((p) => /^\/assets\/index-[\w-]+\.css$/.test(p)).length, 1, paths.join(' '))
      assert.equal(paths.filter((p) => /^\/assets\/index-[\w-]+\.js$/.test(p)).length, 1, paths.join(' '))
    })
  })
}
