// The run options "保留最近 N 个备份" and "完整备份" in Debian's chromium: what the backend
// receives of them, the number kept across a reload through the settings, and the old archives
// a run removed or could not remove.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { ARTIFACTS, installBackend, useServedPage } from './support.mjs'

const served = useServedPage()

const HELD = '未能删除旧备份: Vostrelan_2024-06-12_2100.zip: 另一个程序正在使用此文件，进程无法访问。'

describe('the run options', () => {
  let page
  const errors = []
  const keep = () => page.locator('.keep-option input[type="checkbox"]')
  const count = () => page.locator('.keep-count')
  const full = () => page.locator('.full-option input')
  const calls = (name) => page.evaluate((n) => window.__optionCalls.filter(([call]) => call === n).map(([, value]) => value), name)

  async function open() {
    await page.locator('.drive-option').nth(10).waitFor()
    await page.waitForFunction(() => window.__optionCalls.some(([call]) => call === 'setFullBackup'))
  }

  // A whole run of the mock's live backup; what it says of the old archives.
  async function run() {
    await page.locator('.btn-backup').click()
    await page.waitForFunction(() => window.__runPaused === true)
    const during = [await keep().isDisabled(), await full().isDisabled()]
    await page.evaluate(() => window.__resumeRun())
    await page.locator('.btn-backup:not([disabled])').waitFor()
    await page.locator('.left-out summary').waitFor()
    const line = async (selector) => ((await page.locator(selector).count()) ? (await page.locator(selector).textContent()).trim() : null)
    const started = await page.evaluate(() => window.__starts.at(-1))
    return { during, started, removed: await line('.progress-removed'), unremoved: await line('.progress-unremoved') }
  }

  before(async () => {
    page = await served.browser.context.newPage()
    await page.setViewportSize({ width: 1100, height: 720 })
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()))
    page.on('pageerror', (err) => errors.push(String(err)))
    await page.addInitScript(installBackend, { liveRun: true, settings: {} })
    await page.goto(served.server.origin + '/')
    await open()
  })

  after(async () => {
    await page?.close()
  })

  test('both off at the start: the number unticked and fixed, the backend told that no run is full', async () => {
    assert.deepEqual((await page.locator('.run-options label').allTextContents()).map((t) => t.trim()), ['保留最近个备份', '完整备份'])
    assert.equal(await keep().isChecked(), false)
    assert.equal(await count().isDisabled(), true)
    assert.equal(await count().inputValue(), '5')
    assert.equal(await full().isChecked(), false)
    assert.deepEqual(await calls('setFullBackup'), [false])
    assert.deepEqual(await calls('setKeepLast'), [])
  })

  test('ticked, the backend receives both and the run starts with them; the run names the archives beyond the number', async () => {
    await keep().check()
    await count().fill('3')
    await count().press('Tab')
    await full().check()
    await page.waitForFunction(() => window.__optionCalls.length === 4)
    assert.deepEqual(await page.evaluate(() => window.__optionCalls), [
      ['setFullBackup', false],
      ['setKeepLast', 5],
      ['setKeepLast', 3],
      ['setFullBackup', true],
    ])
    const outcome = await run()
    assert.deepEqual(outcome, {
      during: [true, true],
      started: { dest: 'C:\\Vostrelan', keepLast: 3, fullBackup: true },
      removed: '已删除旧备份: Vostrelan_2024-06-11_2100.zip',
      unremoved: HELD,
    })
    await page.screenshot({ path: join(ARTIFACTS, 'options-after-run-1100x720.png') })
  })

  test('after a reload the number is the one the settings kept, and a full backup is off again', async () => {
    await page.reload()
    await open()
    assert.equal(await keep().isChecked(), true)
    assert.equal(await count().inputValue(), '3')
    assert.equal(await full().isChecked(), false)
    assert.deepEqual(await calls('setFullBackup'), [false])
    assert.ok((await calls('setKeepLast')).every((n) => n === 3))
    const outcome = await run()
    assert.deepEqual(outcome.started, { dest: 'C:\\Vostrelan', keepLast: 3, fullBackup: false })
    assert.equal(outcome.unremoved, HELD)
  })

  test('a number out of range is brought into it before the backend receives it, and shows as it answers', async () => {
    for (const [typed, sent] of [
      ['0', 1],
      ['5000', 1000],
      ['2.7', 2],
      ['', 1],
    ]) {
      await count().fill(typed)
      await count().press('Tab')
      const settled = (n) => window.__optionCalls.findLast(([call]) => call === 'setKeepLast')?.[1] === n && document.querySelector('.keep-count').value === String(n)
      await page.waitForFunction(settled, sent, { timeout: 5000 }).catch(() => {})
      assert.equal((await calls('setKeepLast')).at(-1), sent, typed)
      assert.equal(await count().inputValue(), String(sent), typed)
    }
  })

  test('unticked, the backend keeps every archive, the next run removes none, and a reload finds it off', async () => {
    await keep().uncheck()
    await page.waitForFunction(() => window.__optionCalls.at(-1)?.[0] === 'setKeepLast' && window.__optionCalls.at(-1)[1] === 0)
    assert.equal(await count().isDisabled(), true)
    const outcome = await run()
    assert.deepEqual(outcome, { during: [true, true], started: { dest: 'C:\\Vostrelan', keepLast: 0, fullBackup: false }, removed: null, unremoved: null })
    await page.reload()
    await open()
    assert.equal(await keep().isChecked(), false)
    assert.deepEqual(await calls('setKeepLast'), [])
  })

  test('no console errors', () => {
    assert.deepEqual(errors, [])
  })
})
