// The Windows window's page side in Debian's chromium: the bridge script with WebView2's
// transport, over a stand-in chrome.webview. Requests to the page's origin are answered by the
// shell's own rules (win_bridge_host, with the built page) and its messages reach a real App
// through the shell's decoding, dispatch and encoding.
// Needs WIN_BRIDGE_HOST (the helper) and PAGE_DIST (the built page); run by ctest as win_transport.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { launchBrowser } from '../../frontend/e2e/support.mjs'

const HOME = 'https://vostrelan.localhost/'
const OTHER = 'https://other.localhost/'

// The helper: one JSON request a line, one answer a line, in order.
function startHost(profile, picks) {
  const env = { ...process.env, USERPROFILE: profile, LOCALAPPDATA: profile, APPDATA: profile, HOME: profile, ...picks }
  const child = spawn(process.env.WIN_BRIDGE_HOST, [], { env, stdio: ['pipe', 'pipe', 'inherit'] })
  const waiting = []
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()(JSON.parse(line)))
  return {
    ask: (request) =>
      new Promise((resolve) => {
        waiting.push(resolve)
        child.stdin.write(JSON.stringify(request) + '\n')
      }),
    close: () => child.stdin.end(),
  }
}

// Runs in every document before the bridge script: chrome.webview as WebView2 gives it. Posted
// messages go to the test as their JSON text, with the document's address; in manual mode they
// wait in window.__posted for the test to answer through window.__deliver.
function installWebview() {
  const listeners = []
  window.__posted = []
  window.chrome = window.chrome || {}
  window.chrome.webview = {
    postMessage(data) {
      const json = JSON.stringify(data)
      window.__posted.push(json)
      if (!window.__manual) window.__toShell(json)
    },
    addEventListener(type, listener) {
      if (type === 'message') listeners.push(listener)
    },
    removeEventListener() {},
  }
  // PostWebMessageAsJson: the message arrives parsed, as event.data.
  window.__deliver = (json) => {
    const data = JSON.parse(json)
    for (const listener of listeners) listener({ data, source: window.chrome.webview })
  }
}

let host, browser, profile, script

before(async () => {
  assert.ok(process.env.WIN_BRIDGE_HOST, 'WIN_BRIDGE_HOST names the helper')
  profile = await mkdtemp(join(tmpdir(), 'vostrelan-win-transport-'))
  // What the pickers choose: a file, a folder with a file in it, and the backup's destination.
  await writeFile(join(profile, '季度报告.txt'), '第一季度')
  await mkdir(join(profile, '照片'))
  await writeFile(join(profile, '照片', 'a.jpg'), 'jpeg')
  host = startHost(profile, {
    VOSTRELAN_TEST_PICK_FILE: join(profile, '季度报告.txt'),
    VOSTRELAN_TEST_PICK_FOLDER: join(profile, '照片'),
    VOSTRELAN_TEST_PICK_DEST: join(profile, '备份'),
    VOSTRELAN_TEST_PICK_ARCHIVE: join(profile, '备份', 'none.zip'),
    VOSTRELAN_TEST_SHOWN: join(profile, 'shown.txt'),
  })
  script = (await host.ask({ op: 'script' })).script
  browser = await launchBrowser()
  const { context } = browser
  await context.exposeBinding('__toShell', async ({ frame }, json) => {
    const answer = await host.ask({ op: 'message', source: frame.url(), json })
    if (answer.post) await frame.evaluate((text) => window.__deliver(text), answer.post)
    else await frame.evaluate((text) => (window.__dropped = (window.__dropped || []).concat([text])), json)
  })
  await context.addInitScript(installWebview)
  await context.addInitScript({ content: script })
  // The page's origin is answered by the shell's rules; another origin by a bare document.
  await context.route(`${HOME}**`, async (route) => {
    const answer = await host.ask({ op: 'get', uri: route.request().url() })
    const headers = Object.fromEntries(answer.headers.split('\r\n').map((line) => line.split(': ')))
    await route.fulfill({ status: answer.status, headers, body: Buffer.from(answer.body, 'hex') })
  })
  const bare = (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>bare</title>' })
  await context.route(`${OTHER}**`, bare)
  // A bare document of the page's origin: the bridge without the page's own calls.
  await context.route(`${HOME}blank`, bare)
})

after(async () => {
  await browser?.close()
  host?.close()
  if (profile) await rm(profile, { recursive: true, force: true })
})

async function openPage(url = HOME) {
  const page = await browser.context.newPage()
  const errors = []
  page.on('pageerror', (err) => errors.push(String(err)))
  await page.goto(url)
  return { page, errors }
}

describe('the page through WebView2 transport', () => {
  test('the carried page loads from the shell and shows what the App answers', async () => {
    const { page, errors } = await openPage()
    const types = {}
    page.on('response', (r) => (types[new URL(r.url()).pathname] = r.headers()['content-type']))
    await page.reload()
    await page.getByText('Chrome').first().waitFor()
    await page.getByText('QQ浏览器').first().waitFor()
    assert.deepEqual(errors, [])
    assert.equal(types['/'], 'text/html')
    const assets = Object.entries(types).filter(([path]) => path.startsWith('/assets/'))
    assert.ok(assets.some(([, type]) => type === 'text/javascript'), JSON.stringify(types))
    assert.ok(assets.some(([, type]) => type === 'text/css'), JSON.stringify(types))
    await page.close()
  })

  test('window.backend holds the ten operations and the selection, frozen', async () => {
    const { page } = await openPage()
    const shape = await page.evaluate(() => ({
      app: Object.keys(window.backend.App).sort(),
      top: Object.keys(window.backend).sort(),
      frozen: Object.isFrozen(window.backend) && Object.isFrozen(window.backend.App),
    }))
    assert.deepEqual(shape.app, ['AddCustomPath', 'GetBrowsers', 'GetCommonDirs', 'GetCustomPaths', 'GetDrives',
      'PickDestFolder', 'PickFile', 'PickFolder', 'RemoveCustomPath', 'StartBackup'])
    assert.deepEqual(shape.top, ['App', 'cancelBackup', 'cancelRestore', 'checkArchive', 'countExistingFiles',
      'currentRun', 'describeArchive', 'keepLast', 'listArchives', 'onRunStatus', 'openFolder', 'pickArchive',
      'pickRestoreFolder', 'setFullBackup', 'setIncludeCloudFiles', 'setKeepLast', 'setSelected', 'startRestore'])
    assert.ok(shape.frozen)
    await page.close()
  })

  test('calls resolve with the decoded result and reject with the plain error text', async () => {
    const { page } = await openPage()
    const results = await page.evaluate(async () => {
      const settle = (p) => p.then((value) => ({ value }), (reason) => ({ reason }))
      return {
        browsers: await settle(window.backend.App.GetBrowsers()),
        custom: await settle(window.backend.App.GetCustomPaths()),
        missing: await settle(window.backend.App.AddCustomPath('/no/such/路径')),
        fraction: await settle(window.backend.App.RemoveCustomPath(1.5)),
        removed: await settle(window.backend.App.RemoveCustomPath(0)),
        unknownKind: await settle(window.backend.setSelected('nothing', 'x', true)),
      }
    })
    assert.equal(results.browsers.value.length, 7)
    assert.deepEqual(Object.keys(results.browsers.value[0]), ['name', 'bookmarkPath', 'found', 'bookmarkCount', 'selected'])
    assert.deepEqual(results.custom, { value: [] })
    assert.deepEqual(results.missing, { reason: '路径不存在: /no/such/路径' })
    assert.equal(typeof results.fraction.reason, 'string')
    assert.ok(results.fraction.reason.startsWith('error parsing arguments: '), results.fraction.reason)
    assert.deepEqual(results.removed, { value: null })
    assert.deepEqual(results.unknownKind, { value: false })
    await page.close()
  })

  test('each call posts its own id; answers settle their own call in any order', async () => {
    // A document of the page's origin without the page, which would make calls of its own.
    const { page } = await openPage(`${HOME}blank`)
    await page.evaluate(() => {
      window.__manual = true
      window.__posted = []
      window.__results = []
      for (const name of ['GetDrives', 'PickFile', 'StartBackup']) {
        const args = name === 'StartBackup' ? ['E:\\备份'] : []
        window.backend.App[name](...args).then(
          (value) => window.__results.push([name, 'resolved', value]),
          (reason) => window.__results.push([name, 'rejected', reason]))
      }
    })
    const posted = (await page.evaluate(() => window.__posted)).map((json) => JSON.parse(json))
    assert.deepEqual(posted.map((m) => [m.method, m.args]), [['GetDrives', '[]'], ['PickFile', '[]'], ['StartBackup', '["E:\\\\备份"]']])
    const ids = posted.map((m) => m.id)
    assert.equal(new Set(ids).size, 3)
    // The backup's answer first, then an answer for no call, then the other two.
    const deliver = (id, reply) => page.evaluate((text) => window.__deliver(text), JSON.stringify({ id, reply }))
    await deliver(ids[2], '1{"current":"完成","percent":100}')
    await deliver('nobody:1', '1"stray"')
    await deliver(ids[1], '0"picker failed"')
    await deliver(ids[0], '1[]')
    await deliver(ids[0], '1"again"')
    await page.waitForFunction(() => window.__results.length === 3)
    assert.deepEqual(await page.evaluate(() => window.__results), [
      ['StartBackup', 'resolved', { current: '完成', percent: 100 }],
      ['PickFile', 'rejected', 'picker failed'],
      ['GetDrives', 'resolved', []],
    ])
    await page.close()
  })

  test('an answer meant for the page before a reload settles nothing after it', async () => {
    const { page } = await openPage(`${HOME}blank`)
    await page.evaluate(() => {
      window.__manual = true
      window.backend.App.GetDrives()
    })
    const [old] = await page.evaluate(() => window.__posted.map((json) => JSON.parse(json)))
    await page.reload()
    await page.evaluate(() => {
      window.__manual = true
      window.__posted = []
      window.__results = []
      window.backend.App.GetDrives().then((value) => window.__results.push(value))
    })
    const [fresh] = await page.evaluate(() => window.__posted.map((json) => JSON.parse(json)))
    assert.notEqual(fresh.id, old.id)
    await page.evaluate((text) => window.__deliver(text), JSON.stringify({ id: old.id, reply: '1"old"' }))
    await page.evaluate((text) => window.__deliver(text), JSON.stringify({ id: fresh.id, reply: '1"new"' }))
    await page.waitForFunction(() => window.__results.length === 1)
    assert.deepEqual(await page.evaluate(() => window.__results), ['new'])
    await page.close()
  })

  test('an empty answer rejects; arguments that JSON cannot hold reject before posting', async () => {
    const { page } = await openPage(`${HOME}blank`)
    const outcome = await page.evaluate(async () => {
      window.__manual = true
      window.__posted = []
      const empty = window.backend.App.GetDrives().catch((reason) => reason)
      const { id } = JSON.parse(window.__posted[0])
      window.__deliver(JSON.stringify({ id, reply: '' }))
      const big = await window.backend.App.RemoveCustomPath(10n).catch((reason) => reason)
      return { empty: await empty, big, posted: window.__posted.length }
    })
    assert.equal(outcome.empty, 'the backend gave no answer')
    assert.ok(outcome.big.startsWith('error parsing arguments: '), outcome.big)
    assert.equal(outcome.posted, 1)
    await page.close()
  })

  test('no other origin and no frame gets window.backend; the shell drops their messages', async () => {
    const { page } = await openPage(OTHER)
    assert.equal(await page.evaluate(() => typeof window.backend), 'undefined')
    await page.evaluate(() => window.chrome.webview.postMessage({ id: 'x:1', method: 'GetDrives', args: '[]' }))
    await page.waitForFunction(() => (window.__dropped || []).length === 1)
    await page.close()

    const { page: home } = await openPage()
    const inFrame = await home.evaluate(async () => {
      const frame = document.createElement('iframe')
      frame.src = '/index.html'
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve))
      document.body.appendChild(frame)
      await loaded
      return typeof frame.contentWindow.backend
    })
    assert.equal(inFrame, 'undefined')
    // A message that is no call is dropped too.
    await home.evaluate(() => window.chrome.webview.postMessage({ method: 'GetDrives' }))
    await home.waitForFunction(() => (window.__dropped || []).length === 1)
    await home.close()
  })

  // Last: it changes the App's custom list, which the earlier tests expect empty.
  test('a whole backup from the page: lists, add, untick, destination, start', async () => {
    const { page, errors } = await openPage()
    await page.getByText('Chrome').first().waitFor()
    await page.getByRole('button', { name: '➕ 自定义' }).click()
    await page.getByRole('button', { name: '📄 添加文件' }).click()
    await page.getByText('季度报告.txt').first().waitFor()
    await page.getByRole('button', { name: '📁 添加文件夹' }).click()
    const folderRow = page.locator('.custom-row', { hasText: '照片' })
    await folderRow.waitFor()
    await folderRow.getByRole('checkbox').uncheck()
    await page.getByRole('button', { name: '浏览', exact: true }).click()
    await page.getByText(join(profile, '备份')).waitFor()
    await page.locator('.drive-option', { hasText: '自定义目录' }).getByRole('radio').check()
    const alerts = []
    page.on('dialog', (dialog) => alerts.push(dialog.message()) && dialog.dismiss())
    await page.locator('.btn-backup').click()
    await page.locator('.progress-section').getByText('备份完成').first().waitFor({ timeout: 60000 }).catch(async (err) => {
      throw new Error(`${err.message}\n${await page.locator('.right-panel').innerText()}`)
    })
    assert.deepEqual(errors, [])
    assert.deepEqual(alerts, [])

    const archives = await readdir(join(profile, '备份'))
    assert.equal(archives.length, 1, archives.join(', '))
    assert.match(archives[0], /^Vostrelan_.*\.zip$/)
    const list = 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))'
    const entries = execFileSync('python3', ['-c', list, join(profile, '备份', archives[0])], {
      encoding: 'utf8',
      env: { ...process.env, PYTHONIOENCODING: 'utf-8' },
    }).split('\n').filter(Boolean)
    assert.ok(entries.some((name) => name.endsWith('季度报告.txt')), entries.join(', '))
    assert.ok(!entries.some((name) => name.includes('照片')), entries.join(', '))
    await page.close()
  })

  // After the backup: restores its archive, found in the folder the page backed up to.
  test('a whole restore from the page: the archive found, checked, its items to another folder', async () => {
    const { page, errors } = await openPage()
    await page.getByText('Chrome').first().waitFor()
    await page.getByRole('button', { name: '浏览', exact: true }).click()
    await page.getByText(join(profile, '备份')).waitFor()
    await page.getByRole('tab', { name: '恢复' }).click()
    const row = page.locator('.archive-row').first()
    await row.waitFor()
    assert.match(await row.textContent(), /0 个文件夹 · 1 个文件/)
    await row.getByRole('button', { name: '检查' }).click()
    await row.getByText('✅ 备份完好').waitFor()
    await row.getByRole('button', { name: '恢复...' }).click()
    await page.locator('.restore-item').first().waitFor()
    assert.ok(await page.locator('input[name=restore-to][value=true]').isChecked())
    await page.locator('.restore-view .right-panel .btn-browse').click()
    await page.getByText(`→ ${join(profile, '备份', '季度报告.txt')}`).waitFor()
    await page.locator('.btn-restore').click()
    await page.locator('.restore-view .progress-success').waitFor({ timeout: 60000 })
    assert.equal(await page.locator('.restore-view .progress-success').textContent(), '✅ 恢复完成: 1 个文件')
    // A custom file goes into the archive under a top folder of its own name.
    const restored = join(profile, '备份', '季度报告.txt', '季度报告.txt')
    assert.equal(await readFile(restored, 'utf8'), '第一季度')
    // Once more: the file is there with the same content, so nothing is written again.
    await page.locator('.btn-restore').click()
    await page.locator('.restore-view .progress-success', { hasText: '0 个文件' }).waitFor({ timeout: 60000 })
    // The open-folder button's call reaches the shell with the folder and the file to select.
    const opened = await page.evaluate((file) => window.backend.openFolder(file), restored)
    assert.equal(opened, null)
    assert.equal(await readFile(join(profile, 'shown.txt'), 'utf8'), `${join(profile, '备份', '季度报告.txt')}\n${restored}\n`)
    // The archive picker offers .zip files.
    assert.equal(await page.evaluate(() => window.backend.pickArchive()), join(profile, '备份', 'none.zip'))
    assert.deepEqual(errors, [])
    await page.close()
  })
})
