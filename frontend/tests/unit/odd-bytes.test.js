// Paths that are not UTF-8 reach the page with each odd byte as a code
// point from U+10FF00 on; the page shows it as \xHH, marked.
import { afterEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import App from '../../src/App.vue'
import { pathPieces, shownPath } from '../../src/odd-bytes.js'
import { customItem, installBackend } from './mock-backend.js'

const byte = (b) => String.fromCodePoint(0x10ff00 + b)

describe('pathPieces', () => {
  test.each([
    ['a plain path', '/home/张三/文档', [{ text: '/home/张三/文档', odd: false }]],
    ['an empty text', '', [{ text: '', odd: false }]],
    ['one odd byte inside', `/home/a${byte(0xff)}b`, [{ text: '/home/a', odd: false }, { text: '\\xFF', odd: true }, { text: 'b', odd: false }]],
    ['odd bytes only, two digits each', `${byte(0x80)}${byte(0x0a)}`, [{ text: '\\x80', odd: true }, { text: '\\x0A', odd: true }]],
    ['characters beyond the first plane stay', '😀', [{ text: '😀', odd: false }]],
  ])('%s', (_, text, pieces) => {
    expect(pathPieces(text)).toEqual(pieces)
  })

  test('a title shows the same text unmarked', () => {
    expect(shownPath(`/x${byte(0xfe)}`)).toBe('/x\\xFE')
  })
})

describe('the page', () => {
  afterEach(() => {
    vi.restoreAllMocks()
    delete window.backend
  })

  test('a custom row shows its odd bytes marked', async () => {
    const path = `/home/u${byte(0xff)}/报告.txt`
    installBackend({ customPaths: [customItem(path, '1.0 KB')] })
    const wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    const row = wrapper.get('.custom-row')
    expect(row.get('.path-sub').text()).toBe('/home/u\\xFF/报告.txt')
    expect(row.findAll('.path-sub .odd-byte').map((s) => s.text())).toEqual(['\\xFF'])
    expect(row.get('.folder-name').findAll('.odd-byte')).toHaveLength(0)
    wrapper.unmount()
  })
})
